#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <stdexcept>

class HttpClient;

// An error answered by a Cognito service, or a transport failure (code "NetworkError").
// Callers decide by the code, never by the HTTP status.
class CognitoError : public std::runtime_error
{
public:
    CognitoError(QString code, QString message);

    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }

    static inline const QString networkErrorCode = QStringLiteral("NetworkError");
    static inline const QString invalidResponseCode = QStringLiteral("InvalidResponseException");

private:
    QString m_code;
    QString m_message;
};

// The AWS JSON protocol as the Cognito user pool and identity pool APIs speak it:
// an unsigned POST / with X-Amz-Target, a JSON object each way.
class AwsJsonClient
{
public:
    // targetPrefix: "AWSCognitoIdentityProviderService" or "AWSCognitoIdentityService".
    AwsJsonClient(QUrl endpoint, QString targetPrefix, std::shared_ptr<HttpClient> http);

    // Throws CognitoError for an error answer, a transport failure or an answer that is
    // not a JSON object.
    QCoro::Task<QJsonObject> call(QString operation, QJsonObject request) const;

    // Reads the error code as the official clients do: the x-amzn-ErrorType header, else
    // "__type", else "code"; cut at ":" (and "," for the header); keep what follows "#".
    static QString errorCode(const QByteArray &errorTypeHeader, const QJsonObject &body);

private:
    QUrl m_endpoint;
    QString m_targetPrefix;
    std::shared_ptr<HttpClient> m_http;
};
