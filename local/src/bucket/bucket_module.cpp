/*
 * Connects the bucket listener's routes to an object reader and an upload handler, and turns away
 * unsuitable requests by their method, path and declared body. install creates both handlers
 * before registering lambdas that hold plain pointers to them. The module must therefore outlive
 * the routes it fills in.
 */
#include "bucket_module.h"

#include "bucket_error.h"
#include "bucket_object_get.h"
#include "bucket_post_upload.h"
#include "http_router.h"

#include <httplib.h>

namespace {

// The paths an upload may be posted to. They have to match the two streaming routes set in
// install: a path missing here is refused with 405 although a route exists for it.
bool isUploadPath(const std::string &path)
{
    return path == "/" || path == "/korvel-library" || path == "/korvel-library/";
}

} // namespace

// Defined where both handler headers are included, because a unique_ptr needs the complete type to
// destroy what it holds.
BucketModule::BucketModule() = default;
BucketModule::~BucketModule() = default;

void BucketModule::install(LocalContext &context)
{
    m_get = std::make_unique<BucketObjectGet>(*context.objects, context.credentials);
    m_upload = std::make_unique<BucketPostUpload>(*context.objects, context.credentials);

    HttpRouter &routes = context.bucketRoutes;
    routes.setPayloadLimit(kPayloadLimit);
    routes.setRequestRule(&BucketModule::refuses);
    BucketObjectGet *get = m_get.get();
    // [\s\S]: keys may hold any character, line breaks included.
    routes.get(R"(/[\s\S]*)", [get](const httplib::Request &req, httplib::Response &res) { get->serve(req, res); });
    // The same reader serves these requests, with true as the third argument to tell it that the
    // Range header could not be parsed.
    routes.setUnparsableRangeHandler(
        [get](const httplib::Request &req, httplib::Response &res) { get->serve(req, res, true); });
    BucketPostUpload *upload = m_upload.get();
    const auto post = [upload](const httplib::Request &req, httplib::Response &res,
                               const httplib::ContentReader &reader) { upload->handle(req, res, reader); };
    routes.postStreaming("/", post);
    routes.postStreaming("/korvel-library/?", post);
}

// Returns true once it has written an answer and false to let the request go on. Each refusal
// closes the connection, so body bytes left unread are not mistaken for a next request.
bool BucketModule::refuses(const httplib::Request &req, httplib::Response &res)
{
    const HttpRouter::DeclaredBody body = HttpRouter::declaredBody(req);
    const auto refuse = [&](const S3Error &error) {
        error.writeAndClose(res);
        return true;
    };
    // Comes first because the later checks rely on the declared length.
    if (body.malformed)
        return refuse({QStringLiteral("InvalidRequest"),
                       QStringLiteral("The request's Content-Length or Transfer-Encoding cannot be read."), 400, {}});
    if (req.method == "GET" || req.method == "HEAD") {
        if (body.present)
            return refuse({QStringLiteral("InvalidRequest"), QStringLiteral("A GET or HEAD request carries no body."),
                           400, {}});
        return false;
    }
    // A PUT to "/a.txt" gets 405 with ResourceType OBJECT, and a DELETE of "/" gets 405 with
    // BUCKET.
    if (req.method != "POST" || !isUploadPath(req.path))
        return refuse(S3Error{QStringLiteral("MethodNotAllowed"),
                              QStringLiteral("The specified method is not allowed against this resource."), 405, {}}
                          .with(QStringLiteral("Method"), QString::fromStdString(req.method))
                          .with(QStringLiteral("ResourceType"), isUploadPath(req.path) ? QStringLiteral("BUCKET")
                                                                                       : QStringLiteral("OBJECT")));
    // A POST has to state its length, since the size check below works on the declared number and
    // not on bytes received.
    if (!body.length)
        return refuse({QStringLiteral("MissingContentLength"),
                       QStringLiteral("You must provide the Content-Length HTTP header."), 411, {}});
    // A body of exactly kPayloadLimit bytes passes; one byte more is refused, with both sizes in
    // the answer.
    if (body.bytes > kPayloadLimit)
        return refuse(S3Error{QStringLiteral("EntityTooLarge"),
                              QStringLiteral("Your proposed upload exceeds the maximum allowed size"), 400, {}}
                          .with(QStringLiteral("ProposedSize"), QString::number(body.bytes))
                          .with(QStringLiteral("MaxSizeAllowed"), QString::number(kPayloadLimit)));
    return false;
}
