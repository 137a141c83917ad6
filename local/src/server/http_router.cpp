/*
 * Puts request checks, guarded routes and uniform error answers onto an httplib server. The
 * pre-routing hook tests the Host and then the request rule; a request that passes reaches its
 * route through a wrapper that turns exceptions into 500 answers, and the error hook gives a body
 * to failures that have none. AWS JSON operations sit in a map behind a single POST route, which
 * looks them up by target. No lock guards the map, the rule or the limit, so set them up before
 * the server starts to serve.
 */
#include "http_router.h"

#include "aws_error.h"
#include "random_text.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <httplib.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char *kAwsJsonType = "application/x-amz-json-1.1";

// A line break in a header value would end the header early, so "a\r\nb" is sent as "a", two
// spaces and "b".
std::string headerSafe(const QString &text)
{
    QString out = text;
    out.replace(u'\r', u' ').replace(u'\n', u' ');
    return out.toStdString();
}

std::string jsonMessage(const QString &text)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("message"), text}}).toJson(QJsonDocument::Compact).toStdString();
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
      m_unparsableRange(std::make_shared<Handler>()), m_rule(std::make_shared<RequestRule>())
{
    // Goes through the setter so that httplib's limit and m_payloadLimit start out equal.
    setPayloadLimit(kDefaultPayloadLimit);
    // The hook captures this, so the router must stay at its address for as long as the server
    // runs.
    m_server.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        if (!hostIsLoopback(req)) {
            const QString text = QStringLiteral("This server answers only to 127.0.0.1, localhost and [::1].");
            answerAndClose(res, 421, jsonMessage(text), "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }
        // The rule is looked up on each request, so one set after construction still takes effect;
        // while it is empty, defaultRule decides.
        const bool refused = *m_rule ? (*m_rule)(req, res) : defaultRule(req, res);
        return refused ? httplib::Server::HandlerResponse::Handled : httplib::Server::HandlerResponse::Unhandled;
    });
    m_server.set_error_handler([unparsableRange = m_unparsableRange](const httplib::Request &req,
                                                                     httplib::Response &res) {
        // An answer that already has its text, from a handler or from answerAndClose, is left
        // alone. The latter has an empty body and only a content provider, which is why both are
        // tested.
        if (!res.body.empty() || res.content_provider_)
            return;
        // Only httplib itself leaves a 416 without a body: the Range header did not parse.
        if (res.status == 416 && *unparsableRange && (req.method == "GET" || req.method == "HEAD")) {
            // Clears the 416 first, so that the handler starts from a fresh response like a normal
            // route.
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
    // The wrapper owns the handler and a copy of the name, so it does not depend on the router
    // itself.
    m_server.Post(pattern, [handler = std::move(handler), name = m_name](const httplib::Request &req,
                                                                      httplib::Response &res,
                                                                      const httplib::ContentReader &reader) {
        try {
            handler(req, res, reader);
        } catch (const std::exception &e) {
            logLine(QStringLiteral("korvel-local %1: POST %2 failed: %3")
                        .arg(name, QString::fromStdString(req.path), QString::fromUtf8(e.what())));
            // Drops any headers or body the handler had set before it threw, so the error is not
            // mixed with a half-made answer.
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
    // The first operation registers the shared route and later ones only extend the map.
    // Registering a target again replaces its operation.
    if (m_awsOperations->empty()) {
        post("/", [this](const httplib::Request &req, httplib::Response &res) { dispatchAwsJson(req, res); });
    }
    (*m_awsOperations)[target] = std::move(operation);
}

void HttpRouter::setPayloadLimit(size_t bytes)
{
    // Kept twice: httplib enforces its limit while reading the body, and defaultRule uses this
    // copy to judge a request from its head.
    m_payloadLimit = bytes;
    m_server.set_payload_max_length(bytes);
}

void HttpRouter::setRequestRule(RequestRule rule)
{
    *m_rule = std::move(rule);
}

bool HttpRouter::methodHasBody(const std::string &method)
{
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

HttpRouter::DeclaredBody HttpRouter::declaredBody(const httplib::Request &req)
{
    DeclaredBody body;
    body.chunked = req.has_header("Transfer-Encoding");
    const size_t lengths = req.get_header_value_count("Content-Length");
    if (lengths == 1) {
        const std::string text = req.get_header_value("Content-Length");
        // Nineteen digits at most, since even 9999999999999999999 fits in 64 unsigned bits and
        // stoull cannot overflow. Signs, spaces and an empty value fail the test.
        const bool digits = !text.empty() && text.size() <= 19 &&
                            std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        body.length = digits;
        body.bytes = digits ? std::stoull(text) : 0;
    }
    // With two lengths, or a length next to Transfer-Encoding, it is unclear where the body ends,
    // so neither is believed. A single "12" gives length true and bytes 12; a single "0" gives
    // length true but present false.
    body.malformed = lengths > 1 || (lengths == 1 && !body.length) || (lengths > 0 && body.chunked);
    body.present = body.chunked || body.bytes > 0 || body.malformed;
    return body;
}

void HttpRouter::answerAndClose(httplib::Response &res, int status, const std::string &body, const char *contentType)
{
    res.status = status;
    res.set_header("Connection", "close");
    // An empty body becomes one line feed, so that there is something to write and the provider
    // below gets called. The text is shared because the provider runs after this function has
    // returned.
    auto text = std::make_shared<std::string>(body.empty() ? std::string("\n") : body);
    // A provider that reports failure once it has written everything makes httplib end the
    // connection after this answer instead of reading the next request from it.
    res.set_content_provider(text->size(), contentType,
                             [text](size_t offset, size_t length, httplib::DataSink &sink) {
                                 sink.write(text->data() + offset, length);
                                 return false;
                             });
}

bool HttpRouter::hostIsLoopback(const httplib::Request &req)
{
    // A missing or repeated Host is refused, since there is no single name to judge.
    if (req.get_header_value_count("Host") != 1)
        return false;
    // The name decides: a browser always names the host it connected to, so a page that
    // rebound its own name to 127.0.0.1 sends that name. The port may be a local relay's.
    static const QRegularExpression loopback(QStringLiteral("^(127\\.0\\.0\\.1|localhost|\\[::1\\])(:[0-9]{1,5})?$"),
                                             QRegularExpression::CaseInsensitiveOption);
    // The pattern is anchored at both ends: "LOCALHOST:8080" passes, while "localhost.test" and an
    // unbracketed "::1" do not.
    return loopback.match(QString::fromStdString(req.get_header_value("Host"))).hasMatch();
}

bool HttpRouter::defaultRule(const httplib::Request &req, httplib::Response &res) const
{
    const DeclaredBody body = declaredBody(req);
    const auto refuse = [&](int status, const QString &text) {
        answerAndClose(res, status, jsonMessage(text), "application/json");
        return true;
    };
    // Tested first because a malformed head also counts as having a body, and the later checks
    // would answer it with a less fitting error.
    if (body.malformed)
        return refuse(400, QStringLiteral("The request's Content-Length or Transfer-Encoding cannot be read."));
    // "Content-Length: 0" does not count as a body, so a GET that sends it still passes.
    if (!methodHasBody(req.method))
        return body.present ? refuse(400, QStringLiteral("A %1 request carries no body.")
                                              .arg(QString::fromStdString(req.method)))
                            : false;
    // This turns away chunked bodies, and also a POST that sends neither header, even if it has no
    // body.
    if (!body.length)
        return refuse(411, QStringLiteral("A request body needs a Content-Length."));
    // A body somewhat over the limit is read and dropped by httplib, which then answers 413,
    // so that a client that sends it whole still reads the answer; a larger one is refused
    // from its head.
    if (body.bytes > std::max<quint64>(m_payloadLimit, kReadAndDropLimit))
        return refuse(413, QStringLiteral("Request body is too large."));
    // With the default limit of 1 MiB, a 5 MiB body gets through here and httplib answers it with
    // 413, while a 9 MiB one was refused above. With the limit raised to 20 MiB, everything up to
    // 20 MiB gets through.
    return false;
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

// Wraps a handler so that no exception leaves it, and replaces whatever it had written with a
// plain 500. The client sees only a general message; the exception's text goes to the log.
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

// Checks run from the cheapest to the most specific: content type, target, body, then the
// operation. Only AwsError is caught here; anything else an operation throws goes on to the
// guarded wrapper around this route.
void HttpRouter::dispatchAwsJson(const httplib::Request &req, httplib::Response &res) const
{
    res.set_header("x-amzn-RequestId", RandomText::uuid().toStdString());
    const QString target = QString::fromStdString(req.get_header_value("X-Amz-Target"));
    try {
        // AWS JSON 1.1 services find the operation by the content type and the target.
        const QString mediaType =
            QString::fromStdString(req.get_header_value("Content-Type")).section(u';', 0, 0).trimmed();
        // Parameters are cut off before comparing, so "application/x-amz-json-1.1; charset=utf-8"
        // is accepted.
        if (mediaType.compare(QLatin1String(kAwsJsonType), Qt::CaseInsensitive) != 0)
            throw AwsError(QStringLiteral("UnknownOperationException"),
                           QStringLiteral("The request's Content-Type must be %1.").arg(QLatin1String(kAwsJsonType)));
        // find and not operator[], which would insert an empty operation for an unknown target
        // into a map that the worker threads share.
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
        // Errors below 500 are the client's own and go back to it without a log line.
        if (error.status() >= 500)
            logLine(QStringLiteral("korvel-local %1: %2 failed: %3").arg(m_name, target, error.message()));
        writeAwsError(res, error.code(), error.message(), error.status());
    }
}
