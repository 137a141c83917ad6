#pragma once

#include "local_module.h"

#include <memory>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

class BucketObjectGet;
class BucketPostUpload;

// The bucket "korvel-library" on the bucket listener (bucketUrl): GET and HEAD of objects
// at the root ("/KEY", the app's virtual-hosted form) and path-style
// ("/korvel-library/KEY"), and POST-policy uploads to "/" and "/korvel-library". Every path
// of that listener belongs to the bucket. The objects themselves are LocalContext::objects.
//
// Every other method and path is refused from its head alone, before a byte of its body is
// read: the large payload limit the uploads need applies to the two upload routes only.
class BucketModule : public LocalModule
{
public:
    // The largest upload form accepted: a user's whole allowance of 500 MB plus the fields.
    static constexpr size_t kPayloadLimit = 500'000'000 + 1024 * 1024;

    BucketModule();
    ~BucketModule() override;

    void install(LocalContext &context) override;

    // The listener's request rule (HttpRouter::setRequestRule): true when it refused.
    static bool refuses(const httplib::Request &req, httplib::Response &res);

private:
    std::unique_ptr<BucketObjectGet> m_get;
    std::unique_ptr<BucketPostUpload> m_upload;
};
