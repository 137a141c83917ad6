#include "http_router.h"

#include "aws_error.h"
#include "random_text.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <httplib.h>

#include <cstdio>

namespace {

constexpr const char *kAwsJsonType = "application/x-amz-json-1.1";

std::string headerSafe(const QString &text)
{
    QString out = text;
    out.replace(u'\r', u' ').replace(u'\n', u' ');
    return out.toStdString();
}

void logLine(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

HttpRouter::HttpRouter(httplib::Server &server, QString name)
    : m_server(server), m_name(std::move(name)),
      m_awsOperations(std::make_shared<std::map<QString, AwsJsonOperation>>()),
      m_unparsableRange(std::make_shared<Handler>())
{
    m_server.set_error_handler([unparsableRange = m_unparsableRange](const httplib::Request &req,
                                                                     httplib::Response &res) {
        if (!res.body.empty())
            return;
        // Only httplib itself leaves a 416 without a body: the Range header did not parse.
        if (res.status == 416 && *unparsableRange && (req.method == "GET" || req.method == "HEAD")) {
            res = httplib::Response();
            (*unparsableRange)(req, res);
            return;
        }
        const QString text = res.status == 413 ? QStringLiteral("Request body is too large.")
                                               : QStringLiteral("HTTP status %1.").arg(res.status);
        writeJson(res, QJsonObject{{QStringLiteral("message"), text}});
    });
}

void HttpRouter::get(const std::string &pattern, Handler handler)
{
    m_server.Get(pattern, guarded(std::move(handler)));
}

void HttpRouter::post(const std::string &pattern, Handler handler)
{
    m_server.Post(pattern, guarded(std::move(handler)));
}

void HttpRouter::put(const std::string &pattern, Handler handler)
{
    m_server.Put(pattern, guarded(std::move(handler)));
}

void HttpRouter::del(const std::string &pattern, Handler handler)
{
    m_server.Delete(pattern, guarded(std::move(handler)));
}

void HttpRouter::options(const std::string &pattern, Handler handler)
{
    m_server.Options(pattern, guarded(std::move(handler)));
}

void HttpRouter::postStreaming(const std::string &pattern, StreamingHandler handler)
{
    m_server.Post(pattern, [handler = std::move(handler), name = m_name](const httplib::Request &req,
                                                                      httplib::Response &res,
                                                                      const httplib::ContentReader &reader) {
        try {
            handler(req, res, reader);
        } catch (const std::exception &e) {
            logLine(QStringLiteral("korvel-local %1: POST %2 failed: %3")
                        .arg(name, QString::fromStdString(req.path), QString::fromUtf8(e.what())));
            res = httplib::Response();
            writeAwsError(res, QStringLiteral("InternalErrorException"), QStringLiteral("Internal server error."),
                          500);
        } catch (...) {
            res = httplib::Response();
            writeAwsError(res, QStringLiteral("InternalErrorException"), QStringLiteral("Internal server error."),
                          500);
        }
    });
}

void HttpRouter::setUnparsableRangeHandler(Handler handler)
{
    *m_unparsableRange = guarded(std::move(handler));
}

void HttpRouter::awsJson(const QString &target, AwsJsonOperation operation)
{
    if (m_awsOperations->empty()) {
        post("/", [this](const httplib::Request &req, httplib::Response &res) { dispatchAwsJson(req, res); });
    }
    (*m_awsOperations)[target] = std::move(operation);
}

void HttpRouter::setPayloadLimit(size_t bytes)
{
    m_server.set_payload_max_length(bytes);
}

void HttpRouter::writeAwsError(httplib::Response &res, const QString &code, const QString &message,
                               int status)
{
    res.status = status;
    res.set_header("x-amzn-ErrorType", headerSafe(code + u':'));
    res.set_header("x-amzn-ErrorMessage", headerSafe(message));
    const QJsonObject body{{QStringLiteral("__type"), code}, {QStringLiteral("message"), message}};
    res.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), kAwsJsonType);
}

void HttpRouter::writeJson(httplib::Response &res, const QJsonObject &body, const char *contentType)
{
    res.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), contentType);
}

HttpRouter::Handler HttpRouter::guarded(Handler handler) const
{
    return
        [handler = std::move(handler), name = m_name](const httplib::Request &req, httplib::Response &res) {
            try {
                handler(req, res);
            } catch (const std::exception &e) {
                logLine(QStringLiteral("korvel-local %1: %2 %3 failed: %4")
                            .arg(name, QString::fromStdString(req.method), QString::fromStdString(req.path),
                                 QString::fromUtf8(e.what())));
                res = httplib::Response();
                writeAwsError(res, QStringLiteral("InternalErrorException"),
                              QStringLiteral("Internal server error."), 500);
            } catch (...) {
                res = httplib::Response();
                writeAwsError(res, QStringLiteral("InternalErrorException"),
                              QStringLiteral("Internal server error."), 500);
            }
        };
}

void HttpRouter::dispatchAwsJson(const httplib::Request &req, httplib::Response &res) const
{
    res.set_header("x-amzn-RequestId", RandomText::uuid().toStdString());
    const QString target = QString::fromStdString(req.get_header_value("X-Amz-Target"));
    try {
        const auto operation = m_awsOperations->find(target);
        if (operation == m_awsOperations->end())
            throw AwsError(QStringLiteral("UnknownOperationException"),
                           target.isEmpty() ? QStringLiteral("Missing X-Amz-Target header.")
                                            : QStringLiteral("Unknown operation %1.").arg(target));
        QJsonParseError parseError;
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            throw AwsError(QStringLiteral("SerializationException"),
                           QStringLiteral("The request body is not a JSON object."));
        const QJsonObject answer = operation->second(document.object(), req);
        res.status = 200;
        res.set_content(QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString(), kAwsJsonType);
    } catch (const AwsError &error) {
        if (error.status() >= 500)
            logLine(QStringLiteral("korvel-local %1: %2 failed: %3").arg(m_name, target, error.message()));
        writeAwsError(res, error.code(), error.message(), error.status());
    }
}
