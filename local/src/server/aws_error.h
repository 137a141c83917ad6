#pragma once

#include <QString>

#include <stdexcept>

// An error answer of an AWS JSON service: {"__type": code, "message": message} with the
// header "x-amzn-ErrorType: code:". Client errors are 400 as Cognito sends them on the wire.
class AwsError : public std::runtime_error
{
public:
    AwsError(QString code, QString message, int status = 400)
        : std::runtime_error(code.toStdString()), m_code(std::move(code)), m_message(std::move(message)),
          m_status(status)
    {
    }

    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }
    int status() const { return m_status; }

    static AwsError invalidParameter(const QString &message)
    {
        return {QStringLiteral("InvalidParameterException"), message};
    }
    static AwsError notAuthorized(const QString &message)
    {
        return {QStringLiteral("NotAuthorizedException"), message};
    }
    static AwsError resourceNotFound(const QString &message)
    {
        return {QStringLiteral("ResourceNotFoundException"), message};
    }
    static AwsError internal(const QString &message)
    {
        return {QStringLiteral("InternalErrorException"), message, 500};
    }

private:
    QString m_code;
    QString m_message;
    int m_status;
};
