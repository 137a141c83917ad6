/*
 * Settles a GET or HEAD in a fixed order: signature, the caller's right to the key, opening the
 * object, conditional headers, range, body. A stage that refuses writes its own answer and
 * returns, so each later stage may rely on what the earlier ones established. The helper functions
 * only turn headers and object details into a decision or a text. The open descriptor is what
 * outlives serve(): the content provider shares it and reads the file piece by piece when httplib
 * asks for the body.
 */
#include "bucket_object_get.h"

#include "bucket_address.h"
#include "bucket_error.h"
#include "bucket_range.h"
#include "object_store.h"
#include "s3_time.h"
#include "sigv4_verifier.h"


#include <httplib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

// Bounds a single read, and with it the buffer a download holds whatever the object's size: 1 MiB
// goes out in 16 reads.
constexpr size_t kReadChunk = 64 * 1024;

// An open object file shared by the content provider's calls; closed with the last of them.
struct OpenFile
{
    // Stays -1 when no object was opened, and the destructor then closes nothing.
    int fd = -1;
    std::vector<char> buffer = std::vector<char>(kReadChunk);
    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Whether an If-Match / If-None-Match list names this entity tag ("*" names any).
bool etagListMatches(const QString &list, const QString &etag)
{
    // Both the weak marker and missing quotes are tolerated. With the list W/"abc", def and the
    // tag "def" in quotes, the first candidate becomes "abc" and fails, the second matches once
    // quotes are put around it.
    for (QString candidate : list.split(u',')) {
        candidate = candidate.trimmed();
        if (candidate.startsWith(QLatin1String("W/")))
            candidate = candidate.mid(2);
        if (candidate == QLatin1String("*") || candidate == etag || u'"' + candidate + u'"' == etag)
            return true;
    }
    return false;
}

QString header(const httplib::Request &req, const char *name)
{
    return QString::fromStdString(req.get_header_value(name));
}

// 304 or 412 as the conditional headers ask, or 0 to answer normally.
int preconditionStatus(const httplib::Request &req, const ObjectStore::Info &info)
{
    // HTTP dates carry whole seconds. Without dropping the fraction, an object created at
    // 12:00:00.7 would count as newer than the 12:00:00 a client sends back, and If-Modified-Since
    // would not give 304.
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(info.created.toSecsSinceEpoch(), Qt::UTC);
    // In each pair the entity tag outranks the date: when If-Match is present, If-Unmodified-Since
    // is not looked at even if the tag matched. A date that does not parse is ignored.
    if (req.has_header("If-Match")) {
        if (!etagListMatches(header(req, "If-Match"), info.etag))
            return 412;
    } else if (req.has_header("If-Unmodified-Since")) {
        const QDateTime since = S3Time::parseHttpDate(header(req, "If-Unmodified-Since"));
        if (since.isValid() && modified > since)
            return 412;
    }
    if (req.has_header("If-None-Match")) {
        if (etagListMatches(header(req, "If-None-Match"), info.etag))
            return 304;
    } else if (req.has_header("If-Modified-Since")) {
        const QDateTime since = S3Time::parseHttpDate(header(req, "If-Modified-Since"));
        if (since.isValid() && modified <= since)
            return 304;
    }
    return 0;
}

// A header value as S3 sends user metadata: printable ASCII as it is, anything else (and a
// line break, which would end the header) percent-encoded.
std::string headerValue(const QString &value)
{
    std::string out;
    // Works on UTF-8 bytes, so "é" becomes %C3%A9. The percent sign is encoded too ("50%" gives
    // "50%25"), which keeps decoding unambiguous.
    for (const char c : value.toUtf8()) {
        // Where char is signed, a byte above 0x7f would be negative and its shifted value would
        // index outside kHex.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '%') {
            out += c;
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

} // namespace

BucketObjectGet::BucketObjectGet(ObjectStore &objects, const CredentialsRegistry &credentials)
    : m_objects(objects), m_credentials(credentials)
{
}

void BucketObjectGet::serve(const httplib::Request &req, httplib::Response &res, bool ignoreRange) const
{
    // Ranges are answered here, as S3 answers them; httplib must not cut the body again.
    const_cast<httplib::Request &>(req).ranges.clear();

    const QDateTime now = QDateTime::currentDateTimeUtc();
    // One parse yields both the path the signature is checked against and the key that is opened,
    // so the two cannot drift apart.
    const BucketAddress address = BucketAddress::fromWirePath(SigV4Input::wirePath(req));
    const SigV4Input input = SigV4Input::fromHttp(req, address.canonicalPath);
    const SigV4Verifier verifier(m_credentials, QStringLiteral("eu-west-2"), QStringLiteral("s3"), true);
    const SigV4Result verified = verifier.verify(input, now);
    if (!verified.ok()) {
        // Any request without an Authorization header is reported in the presigned wording, also
        // one that carries no signature at all.
        const bool presigned = !req.has_header("Authorization");
        S3Error::fromSigV4(verified.failure, presigned, now).write(res);
        return;
    }
    const TemporaryCredentials &caller = *verified.caller;
    // Comes before the store is asked, so a key under another user's prefix gets the same refusal
    // whether or not it exists.
    if (!caller.authenticated || caller.sub.isEmpty() || address.key.isEmpty() ||
        !address.key.startsWith(BucketAddress::userPrefix(caller.sub))) {
        S3Error::accessDenied().write(res);
        return;
    }

    // Row and file together: the ETag sent is always the one of the bytes sent.
    std::optional<ObjectStore::OpenObject> object = m_objects.open(address.key);
    // Shared because the provider below is a copyable function object. Once the descriptor is
    // handed over, every early return closes it through the destructor.
    auto file = std::make_shared<OpenFile>();
    std::optional<ObjectStore::Info> info;
    if (object) {
        file->fd = object->fd;
        info = std::move(object->info);
    }
    // The size is taken from the open descriptor, so it describes the very file that will be read.
    // A failing fstat is answered like a missing key.
    struct stat status {};
    if (!info || file->fd < 0 || ::fstat(file->fd, &status) != 0) {
        S3Error missing{QStringLiteral("NoSuchKey"), QStringLiteral("The specified key does not exist."), 404, {}};
        if (const auto note = m_objects.absentNote(address.key)) {
            missing.message = note->message;
            for (const auto &[name, value] : note->headers)
                res.set_header(name.toStdString(), headerValue(value));
        }
        missing.with(QStringLiteral("Key"), address.key).write(res);
        return;
    }
    const qint64 size = status.st_size;

    // These headers are set before the conditions are checked, so a 304 carries them as well.
    res.set_header("ETag", info->etag.toStdString());
    for (auto it = info->metadata.begin(); it != info->metadata.end(); ++it)
        res.set_header("x-amz-meta-" + it.key().toStdString(), headerValue(it.value()));
    res.set_header("Last-Modified", S3Time::httpDate(info->created).toStdString());
    res.set_header("Cache-Control", kCacheControl);
    res.set_header("Accept-Ranges", "bytes");
    if (const int precondition = preconditionStatus(req, *info)) {
        if (precondition == 412) {
            S3Error{QStringLiteral("PreconditionFailed"),
                    QStringLiteral("At least one of the preconditions you specified did not hold."), 412, {}}
                .write(res);
            return;
        }
        res.status = 304;
        return;
    }

    BucketRange::ByteRange range{0, size - 1};
    const QString rangeHeader = ignoreRange ? QString() : header(req, "Range");
    switch (BucketRange::resolve(rangeHeader, size, &range)) {
    case BucketRange::Outcome::Unsatisfiable:
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        S3Error{QStringLiteral("InvalidRange"), QStringLiteral("The requested range is not satisfiable"), 416, {}}
            .with(QStringLiteral("RangeRequested"), rangeHeader)
            .with(QStringLiteral("ActualObjectSize"), QString::number(size))
            .write(res);
        return;
    case BucketRange::Outcome::Partial:
        res.status = 206;
        res.set_header("Content-Range", QStringLiteral("bytes %1-%2/%3")
                                            .arg(range.first)
                                            .arg(range.last)
                                            .arg(size)
                                            .toStdString());
        break;
    case BucketRange::Outcome::Whole:
        res.status = 200;
        range = {0, size - 1};
        break;
    }

    const std::string contentType = info->contentType.toStdString();
    // Both ends are inclusive: bytes 0-0 is 1 byte. An empty object has the range {0, -1}, hence
    // length 0, and must not reach the provider, where a read of 0 bytes counts as failure.
    const qint64 length = range.last - range.first + 1;
    if (length <= 0) {
        res.set_content(std::string(), contentType);
        return;
    }
    const qint64 start = range.first;
    // The offset counts from the start of the body, not of the file. For 100000 bytes from
    // position 1000, the first call reads 65536 bytes at 1000 and the next the remaining 34464 at
    // 66536.
    res.set_content_provider(size_t(length), contentType,
                             [file, start](size_t offset, size_t remaining, httplib::DataSink &sink) {
                                 const size_t chunk = std::min(remaining, file->buffer.size());
                                 const ssize_t read =
                                     ::pread(file->fd, file->buffer.data(), chunk, off_t(start + qint64(offset)));
                                 // The length has already been announced, so a read error or a
                                 // file that ends early can only break off the transfer.
                                 if (read <= 0)
                                     return false;
                                 return sink.write(file->buffer.data(), size_t(read));
                             });
}
