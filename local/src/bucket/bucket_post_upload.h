#pragma once

#include <QtGlobal>

namespace httplib {
class ContentReader;
struct Request;
struct Response;
} // namespace httplib

class CredentialsRegistry;
class ObjectStore;

// POST of a multipart/form-data upload form to the bucket ("/" or "/korvel-library"). The
// fields before the file are checked against the signed policy as soon as the file part
// begins; the file then streams into a temporary object file and becomes the object only once
// complete and within the policy's size range. Nothing is written once the form is refused
// or its file grows past the policy's content-length-range (EntityTooLarge): the temporary
// file goes at once, and the rest of the body is read unwritten for at most kMaxDrainBytes
// before the connection ends. Fields after the file are ignored, as S3 ignores them.
class BucketPostUpload
{
public:
    static constexpr qint64 kMaxPreFileBytes = 20 * 1024; // fields before the file
    static constexpr qint64 kMaxDrainBytes = 8 * 1024 * 1024; // read, unwritten, after a refusal

    BucketPostUpload(ObjectStore &objects, const CredentialsRegistry &credentials);

    void handle(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) const;

private:
    ObjectStore &m_objects;
    const CredentialsRegistry &m_credentials;
};
