// The multipart field loop of a bucket upload (BucketPostUpload::handle): parts and pieces of
// content in any order and size, as httplib hands them over, for a form whose valid fields
// are signed with real credentials (a content-length-range of 1 to 64 bytes). Whatever
// arrives, no temporary file stays behind and a stored object keeps to its policy.
//
// Input: a program, one byte per step (and the bytes a step reads): the next valid field,
// the same split in two pieces, the file part, a piece of content, a field of any name, or
// the end of a broken body.
#include "fuzz_support.h"

#include "bucket_post_upload.h"
#include "credentials_registry.h"
#include "object_store.h"
#include "store.h"

#include <signing/post_policy.h>

#include <QDir>

#include <httplib.h>

namespace {

struct Fixture
{
    Store store{QDir(FuzzSupport::scratch().path()).filePath(QStringLiteral("upload.sqlite"))};
    CredentialsRegistry registry{store};
    ObjectStore objects{store, FuzzSupport::scratch().path()};
    BucketPostUpload upload{objects, registry};
    TemporaryCredentials issued = registry.issue(QStringLiteral("eu-west-2:00000000-0000-4000-8000-000000000003"), true,
                                                 QStringLiteral("0f6a4c1e-1111-4222-8333-944445555666"));
    QList<std::pair<std::string, std::string>> fields; // in the app's order, signed

    Fixture()
    {
        const QString key = QStringLiteral("v1/%1/book.epub").arg(issued.sub);
        const Policy policy = Policy::fromS3PresignedPost(key, issued.accessKeyId, 64, issued.sessionToken,
                                                          QStringLiteral("application/epub+zip"),
                                                          QDateTime::currentDateTimeUtc().addSecs(3000));
        const QString encoded = QString::fromLatin1(policy.encode());
        for (const auto &[name, value] : QList<std::pair<QString, QString>>{
                 {QStringLiteral("key"), key},
                 {QStringLiteral("X-Amz-Credential"), policy.credential},
                 {QStringLiteral("X-Amz-Algorithm"), QStringLiteral("AWS4-HMAC-SHA256")},
                 {QStringLiteral("X-Amz-Date"), policy.date},
                 {QStringLiteral("Policy"), encoded},
                 {QStringLiteral("X-Amz-Signature"), policy.signature(issued.secretKey)},
                 {QStringLiteral("x-amz-security-token"), issued.sessionToken},
                 {QStringLiteral("Content-Type"), QStringLiteral("application/epub+zip")}})
            fields.append({name.toStdString(), value.toStdString()});
    }
};

Fixture &fixture()
{
    static Fixture fixture;
    return fixture;
}

class Program
{
public:
    Program(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_next >= m_size; }
    uint8_t byte() { return done() ? 0 : m_data[m_next++]; }
    std::string text(size_t length)
    {
        const size_t n = std::min(length, m_size - std::min(m_size, m_next));
        std::string out(reinterpret_cast<const char *>(m_data + m_next), n);
        m_next += n;
        return out;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_next = 0;
};

// Plays the program through the handler's callbacks; false as httplib gives it for a body
// that breaks off, or when the handler stopped reading.
bool play(Program &program, const httplib::MultipartContentHeader &header, const httplib::ContentReceiver &receiver)
{
    const auto &fields = fixture().fields;
    int field = 0;
    while (!program.done()) {
        httplib::MultipartFormData part;
        switch (program.byte() % 6) {
        case 0:
        case 1: {
            const bool split = program.byte() % 2;
            const auto &[name, value] = fields.at(field++ % fields.size());
            part.name = name;
            if (!header(part))
                return false;
            const size_t half = split ? value.size() / 2 : value.size();
            if (!receiver(value.data(), half) || (half < value.size() && !receiver(value.data() + half, value.size() - half)))
                return false;
            break;
        }
        case 2:
            part.name = program.byte() % 2 ? "file" : "FILE";
            part.filename = program.text(program.byte() % 16);
            if (!header(part))
                return false;
            break;
        case 3: {
            const std::string content = program.text(program.byte());
            if (!receiver(content.data(), content.size()))
                return false;
            break;
        }
        case 4:
            part.name = program.text(program.byte() % 24);
            part.content_type = program.text(program.byte() % 8);
            if (!header(part))
                return false;
            break;
        default:
            return false;
        }
    }
    return true;
}

} // namespace

KORVEL_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fixture &f = fixture();
    httplib::Request req;
    req.method = "POST";
    req.path = "/";
    req.set_header("Content-Type", "multipart/form-data; boundary=x");
    req.set_header("Host", "127.0.0.1:4567");
    httplib::Response res;
    Program program(data, size);
    const httplib::ContentReader reader([](const httplib::ContentReceiver &) { return false; },
                                        [&](const httplib::MultipartContentHeader &header,
                                            const httplib::ContentReceiver &receiver) {
                                            return play(program, header, receiver);
                                        });
    f.upload.handle(req, res, reader);

    const QDir objects(f.objects.directory());
    if (!objects.entryList({QStringLiteral(".upload-*")}, QDir::Files | QDir::Hidden).isEmpty())
        __builtin_trap(); // a temporary file outlived its request
    if (res.status == 204) {
        const auto stored = f.objects.find(QStringLiteral("v1/%1/book.epub").arg(f.issued.sub));
        if (!stored || stored->size < 1 || stored->size > 64)
            __builtin_trap();
    }
    return 0;
}
