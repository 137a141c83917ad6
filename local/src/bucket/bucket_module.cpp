#include "bucket_module.h"

#include "bucket_object_get.h"
#include "bucket_post_upload.h"
#include "http_router.h"

#include <httplib.h>

BucketModule::BucketModule() = default;
BucketModule::~BucketModule() = default;

void BucketModule::install(LocalContext &context)
{
    m_get = std::make_unique<BucketObjectGet>(*context.objects, context.credentials);
    m_upload = std::make_unique<BucketPostUpload>(*context.objects, context.credentials);

    HttpRouter &routes = context.bucketRoutes;
    routes.setPayloadLimit(kPayloadLimit);
    BucketObjectGet *get = m_get.get();
    // [\s\S]: keys may hold any character, line breaks included.
    routes.get(R"(/[\s\S]*)", [get](const httplib::Request &req, httplib::Response &res) { get->serve(req, res); });
    routes.setUnparsableRangeHandler(
        [get](const httplib::Request &req, httplib::Response &res) { get->serve(req, res, true); });
    BucketPostUpload *upload = m_upload.get();
    const auto post = [upload](const httplib::Request &req, httplib::Response &res,
                               const httplib::ContentReader &reader) { upload->handle(req, res, reader); };
    routes.postStreaming("/", post);
    routes.postStreaming("/korvel-library/?", post);
}
