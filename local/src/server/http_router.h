#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace httplib {
class ContentReader;
class Server;
struct Request;
struct Response;
} // namespace httplib

// The routes of one listener. Handlers run on httplib's worker threads behind a guard: an
// escaping exception becomes a 500 answer and a log line, never a crash.
//
// AWS JSON services share "POST /" and are told apart by the X-Amz-Target header; each
// operation is registered by its full target name ("AWSCognitoIdentityProviderService.SignUp")
// and answers a JSON object or throws AwsError.
class HttpRouter
{
public:
    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;
    using AwsJsonOperation = std::function<QJsonObject(const QJsonObject &body, const httplib::Request &)>;
    using StreamingHandler =
        std::function<void(const httplib::Request &, httplib::Response &, const httplib::ContentReader &)>;

    HttpRouter(httplib::Server &server, QString name);

    void get(const std::string &pattern, Handler handler);
    void post(const std::string &pattern, Handler handler);
    void put(const std::string &pattern, Handler handler);
    void del(const std::string &pattern, Handler handler);
    void options(const std::string &pattern, Handler handler);
    // A POST whose handler reads the body itself as it arrives (multipart parts included),
    // for uploads too large to hold in memory. Still bounded by setPayloadLimit().
    void postStreaming(const std::string &pattern, StreamingHandler handler);
    // httplib answers 416 by itself, before any route runs, when a Range header does not
    // parse. A listener that ignores such a header instead (as S3 does) serves those GET and
    // HEAD requests with this handler.
    void setUnparsableRangeHandler(Handler handler);

    void awsJson(const QString &target, AwsJsonOperation operation);

    // Largest request body accepted (larger ones get 413). Both listeners start at 1 MiB.
    void setPayloadLimit(size_t bytes);

    // Writes an AWS JSON error answer (also for handlers outside the AWS JSON dispatch).
    static void writeAwsError(httplib::Response &res, const QString &code, const QString &message,
                              int status);
    static void writeJson(httplib::Response &res, const QJsonObject &body,
                          const char *contentType = "application/json");

private:
    Handler guarded(Handler handler) const;
    void dispatchAwsJson(const httplib::Request &req, httplib::Response &res) const;

    httplib::Server &m_server;
    QString m_name;
    std::shared_ptr<std::map<QString, AwsJsonOperation>> m_awsOperations;
    std::shared_ptr<Handler> m_unparsableRange;
};
