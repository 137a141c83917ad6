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
// Before any route runs, and before any of the body is read, every request passes two
// checks: its Host must be a loopback name ("127.0.0.1", "localhost" or "[::1]", with a
// port or without; anything else is 421, so a web page that rebinds its own name to
// 127.0.0.1 reaches nothing), and the listener's request rule must accept the body it
// announces. The default rule takes bodies only with a Content-Length, on the
// methods that have one; a body over the payload limit gets 413, from its head alone when it
// is larger than kReadAndDropLimit.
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

    // A refusal answers the request itself and gives true.
    using RequestRule = std::function<bool(const httplib::Request &, httplib::Response &)>;

    // The body a request announces in its head.
    struct DeclaredBody
    {
        bool present = false;   // a Content-Length above 0, or Transfer-Encoding
        bool length = false;    // a single, well-formed Content-Length
        quint64 bytes = 0;      // that length
        bool malformed = false; // several lengths, a length that is not a number, or both kinds
        bool chunked = false;   // Transfer-Encoding of any kind
    };

    static constexpr size_t kDefaultPayloadLimit = 1024 * 1024;
    static constexpr size_t kReadAndDropLimit = 8 * 1024 * 1024;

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
    // Replaces the default rule (see above), e.g. with one that knows the listener's routes.
    void setRequestRule(RequestRule rule);

    static DeclaredBody declaredBody(const httplib::Request &req);
    // Whether httplib reads a body for this method at all (POST, PUT, PATCH, DELETE).
    static bool methodHasBody(const std::string &method);
    // An answer after which the connection ends: what the client sent beyond the head was
    // never read, so nothing after this answer on the connection may be taken as a request.
    static void answerAndClose(httplib::Response &res, int status, const std::string &body,
                               const char *contentType);

    // Writes an AWS JSON error answer (also for handlers outside the AWS JSON dispatch).
    static void writeAwsError(httplib::Response &res, const QString &code, const QString &message,
                              int status);
    static void writeJson(httplib::Response &res, const QJsonObject &body,
                          const char *contentType = "application/json");

private:
    Handler guarded(Handler handler) const;
    void dispatchAwsJson(const httplib::Request &req, httplib::Response &res) const;
    static bool hostIsLoopback(const httplib::Request &req);
    bool defaultRule(const httplib::Request &req, httplib::Response &res) const;

    httplib::Server &m_server;
    QString m_name;
    size_t m_payloadLimit = 0;
    std::shared_ptr<RequestRule> m_rule;
    std::shared_ptr<std::map<QString, AwsJsonOperation>> m_awsOperations;
    std::shared_ptr<Handler> m_unparsableRange;
};
