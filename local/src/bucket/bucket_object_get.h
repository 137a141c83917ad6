#pragma once

#include <QString>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

class CredentialsRegistry;
class ObjectStore;

// GET and HEAD of an object: SigV4 by header or presigned query (region eu-west-2, service
// s3), only keys under the caller's own "v1/<sub>/", one byte range, conditional requests,
// and the content streamed from its file.
class BucketObjectGet
{
public:
    static constexpr const char *kCacheControl = "private, max-age=3600";

    BucketObjectGet(ObjectStore &objects, const CredentialsRegistry &credentials);

    // ignoreRange: the Range header did not parse and is to be ignored, as S3 does.
    void serve(const httplib::Request &req, httplib::Response &res, bool ignoreRange = false) const;

private:
    ObjectStore &m_objects;
    const CredentialsRegistry &m_credentials;
};
