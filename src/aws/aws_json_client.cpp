/*
 * Posts one operation and turns the answer into a JSON object or a thrown CognitoError. call()
 * checks the transport first, then the HTTP status, then the shape of the body, and asks
 * errorCode() for a name only at the second step. Nothing is kept from one call to the next.
 */
#include "aws_json_client.h"

#include "core/http_client.h"
#include "core/logging.h"

#include <QJsonDocument>
#include <QNetworkRequest>

// The base is built first, from code and message while they are still whole; the moves come after
// it.
CognitoError::CognitoError(QString code, QString message)
    : std::runtime_error((code + QStringLiteral(": ") + message).toStdString()), m_code(std::move(code)),
      m_message(std::move(message))
{
}

AwsJsonClient::AwsJsonClient(QUrl endpoint, QString targetPrefix, std::shared_ptr<HttpClient> http)
    : m_endpoint(std::move(endpoint)), m_targetPrefix(std::move(targetPrefix)), m_http(std::move(http))
{
}

QString AwsJsonClient::errorCode(const QByteArray &errorTypeHeader, const QJsonObject &body)
{
    QString code;
    if (!errorTypeHeader.isEmpty()) {
        code = QString::fromUtf8(errorTypeHeader).section(QLatin1Char(':'), 0, 0).section(QLatin1Char(','), 0, 0);
    } else {
        code = body.value(QStringLiteral("__type")).toString();
        if (code.isEmpty())
            code = body.value(QStringLiteral("code")).toString();
        code = code.section(QLatin1Char(':'), 0, 0);
    }
    code = code.trimmed();
    // The cut at ":" came first, so a "#" in the text after it cannot win: "a#NotFound:b#c"
    // becomes "a#NotFound", then "NotFound".
    if (code.contains(QLatin1Char('#')))
        code = code.section(QLatin1Char('#'), -1);
    return code.isEmpty() ? QStringLiteral("UnknownError") : code;
}

// The arguments are taken by value so that they outlast the wait in the coroutine's frame; the
// client itself must live until the task is done.
QCoro::Task<QJsonObject> AwsJsonClient::call(QString operation, QJsonObject request) const
{
    QNetworkRequest http(m_endpoint);
    http.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-amz-json-1.1"));
    http.setRawHeader("X-Amz-Target", (m_targetPrefix + QLatin1Char('.') + operation).toUtf8());
    http.setRawHeader("Cache-Control", "no-store");
    const HttpResponse response =
        co_await m_http->post(http, QJsonDocument(request).toJson(QJsonDocument::Compact));

    if (!response.reachedServer()) {
        qCWarning(lcCognito) << operation << "could not reach the service:" << response.errorString;
        throw CognitoError(CognitoError::networkErrorCode, response.errorString);
    }
    const QJsonDocument doc = QJsonDocument::fromJson(response.body);
    // Empty when the body is not a JSON object, so a plain-text 502 without the error header still
    // throws, as UnknownError with "HTTP status 502".
    const QJsonObject body = doc.object();
    if (!response.isSuccess()) {
        const QString code = errorCode(response.header("x-amzn-ErrorType"), body);
        QString message = body.value(QStringLiteral("message")).toString();
        if (message.isEmpty())
            message = body.value(QStringLiteral("Message")).toString();
        if (message.isEmpty())
            message = QStringLiteral("HTTP status %1").arg(response.status);
        qCWarning(lcCognito) << operation << "failed:" << code << message;
        throw CognitoError(code, message);
    }
    if (!doc.isObject()) {
        qCWarning(lcCognito) << operation << "answered with something that is not a JSON object";
        throw CognitoError(CognitoError::invalidResponseCode,
                           QStringLiteral("The service answered %1 with an unreadable body").arg(operation));
    }
    co_return body;
}
