// BookService::uploadBook: the signed POST policy form, streamed from disk.
#include "book_service.h"

#include "api/client.h"
#include "signing/post_policy.h"
#include "cache/s3_cache_manager.h"
#include "core/clock.h"
#include "core/http_client.h"
#include "core/logging.h"
#include "core/session_generation.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QMimeDatabase>
#include <QNetworkReply>
#include <QPointer>

namespace {

constexpr int kUploadStallTimeoutMs = 60000; // no byte moved for this long: the POST failed

// The name goes between quotes unescaped, so callers must pass plain field names; the value is
// sent as UTF-8.
QHttpPart textPart(const QString &name, const QString &value)
{
    QHttpPart part;
    part.setRawHeader("Content-Disposition", "form-data; name=\"" + name.toUtf8() + '"');
    part.setBody(value.toUtf8());
    return part;
}

// A quoted form-data file name: quotes, backslashes and line breaks cannot end the header.
QByteArray quotedFileName(const QString &fileName)
{
    QByteArray quoted;
    // Working on UTF-8 bytes is enough, because none of these four characters can occur inside a
    // multi-byte sequence. A name like a"b.epub comes out as "a\"b.epub", and line breaks are
    // dropped.
    for (const char c : fileName.toUtf8()) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        if (c == '\r' || c == '\n')
            continue;
        quoted += c;
    }
    return '"' + quoted + '"';
}

// Lets a unique_ptr own a network reply. The coroutine can resume from within the reply's own
// finished signal, where deleting it at once would destroy an object still in use; deleteLater()
// waits for the event loop.
struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

} // namespace

// The fixed table is asked first, so these types do not depend on the system's MIME database. The
// extension is what follows the last dot, in lower case: "Part.1.M4B" gives m4b and so audio/mp4.
QString BookService::contentTypeFor(const QString &fileName)
{
    static const QHash<QString, QString> known{
        {QStringLiteral("epub"), QStringLiteral("application/epub+zip")},
        {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("m4a"), QStringLiteral("audio/mp4")},
        {QStringLiteral("m4b"), QStringLiteral("audio/mp4")},
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
    };
    const QString extension = QFileInfo(fileName).suffix().toLower();
    if (const auto it = known.constFind(extension); it != known.cend())
        return *it;
    if (!extension.isEmpty()) {
        // Matches by name alone, without opening the file. The database's default type means it
        // knows nothing, so that falls through to the last return.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
        if (type.isValid() && !type.isDefault())
            return type.name();
    }
    return QStringLiteral("binary/octet-stream");
}

// User "u1" and "My Book.epub" give "v1/u1/My_Book.epub". "My_Book.epub" gives the same key, so
// both names share one object. The replacement works on a copy because replace() changes its
// string in place.
QString BookService::objectKeyFor(const QString &userId, const QString &fileName)
{
    return QStringLiteral("v1/") + userId + QLatin1Char('/') + QString(fileName).replace(QLatin1Char(' '), QLatin1Char('_'));
}

QCoro::Task<std::optional<Book>> BookService::uploadBook(QString fileName, QString filePath, UploadProgress progress)
{
    // Everything used after a co_await is held here: the service may be replaced meanwhile.
    const auto apiClient = m_apiClient;
    const auto cache = m_cacheManager;
    const auto http = m_http;
    const auto clock = m_clock;
    const QUrl bucketUrl = m_bucketUrl;
    // Taken before the first co_await, so the upload is tied to the session in which it was asked
    // for.
    const std::shared_ptr<const SessionGeneration> session = apiClient->session();
    const quint64 generation = apiClient->generation();
    // True, with a log line, once the session has moved on; without a session object it is always
    // false. It has to be asked again after a co_await, since a sign-out can happen during the
    // wait.
    const auto sessionChanged = [session, generation, fileName] {
        if (!session || session->isCurrent(generation))
            return false;
        qCWarning(lcBookService) << "The upload of" << fileName << "was cancelled: the session changed";
        return true;
    };

    const std::optional<AwsCredentials> credentials = co_await m_credentials();
    // Asked before the credentials are looked at, so a sign-out is not logged as missing
    // credentials.
    if (sessionChanged())
        co_return std::nullopt;
    if (!credentials || !credentials->isComplete()) {
        qCWarning(lcBookService) << "No credentials to upload" << fileName;
        co_return std::nullopt;
    }
    std::optional<QString> userId;
    // An empty source leaves userId unset, which ends below as no signed-in user.
    if (m_userId)
        userId = co_await m_userId(); // (no co_await inside ?: — GCC 12 mishandles its temporaries)
    if (sessionChanged())
        co_return std::nullopt;
    if (!userId) {
        qCWarning(lcBookService) << "No signed-in user to upload" << fileName;
        co_return std::nullopt;
    }

    auto file = std::make_unique<QFile>(filePath);
    if (!file->open(QIODevice::ReadOnly)) {
        qCWarning(lcBookService) << "Cannot read" << filePath << file->errorString();
        co_return std::nullopt;
    }
    const qint64 size = file->size();
    // Key and content type go both into the policy and into the form fields. S3 checks the fields
    // against the signed policy, so the two must stay identical.
    const QString key = objectKeyFor(*userId, fileName);
    const QString contentType = contentTypeFor(fileName);
    const Policy policy = Policy::fromS3PresignedPost(key, credentials->accessKeyId, size, credentials->sessionToken,
                                                      contentType, clock->now());

    // Nothing owns the form until the reply becomes its parent below, so no co_await or early
    // return belongs in between.
    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    form->append(textPart(QStringLiteral("key"), key));
    form->append(textPart(QStringLiteral("X-Amz-Credential"), policy.credential));
    form->append(textPart(QStringLiteral("X-Amz-Algorithm"), QStringLiteral("AWS4-HMAC-SHA256")));
    form->append(textPart(QStringLiteral("X-Amz-Date"), policy.date));
    form->append(textPart(QStringLiteral("Policy"), QString::fromLatin1(policy.encode())));
    form->append(textPart(QStringLiteral("X-Amz-Signature"), policy.signature(credentials->secretAccessKey)));
    form->append(textPart(QStringLiteral("x-amz-security-token"), credentials->sessionToken));
    form->append(textPart(QStringLiteral("Content-Type"), contentType));
    QHttpPart filePart;
    filePart.setRawHeader("Content-Disposition", "form-data; name=\"file\"; filename=" + quotedFileName(fileName));
    filePart.setRawHeader("Content-Type", contentType.toUtf8());
    // setBodyDevice() does not take ownership, and the device must stay open until the form is
    // sent. Hence file belongs to form, form to reply, and all go together.
    filePart.setBodyDevice(file.get());
    file.release()->setParent(form); // read part by part while the form is sent
    // The file must be the last part: S3 ignores form fields that follow it.
    form->append(filePart);

    QUrl target = bucketUrl;
    // A POST upload goes to the bucket's root; the object's key travels in the form.
    target.setPath(QStringLiteral("/"));
    QNetworkRequest request(target);
    // The time counts from the last byte moved, so a large file may take far longer than a minute
    // in all.
    request.setTransferTimeout(kUploadStallTimeoutMs);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(http->manager()->post(request, form));
    form->setParent(reply.get());
    if (progress) {
        QObject::connect(reply.get(), &QNetworkReply::uploadProgress, reply.get(),
                         [progress](qint64 sent, qint64 total) { progress(sent, total); });
    }
    // The abort finishes the reply, which resumes the co_await below.
    if (session) // a sign-out stops the transfer
        QObject::connect(session.get(), &SessionGeneration::advanced, reply.get(), &QNetworkReply::abort);
    co_await reply.get();
    // Comes before the status test, so a transfer stopped by a sign-out is logged as cancelled and
    // not as failed.
    if (sessionChanged())
        co_return std::nullopt;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The status is 0 when no HTTP answer came, which also counts as a failure.
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        qCWarning(lcBookService).noquote() << "Failed to upload book" << fileName << "to the bucket:" << status
                                           << reply->errorString();
        co_return std::nullopt;
    }

    std::optional<Book> book;
    try {
        // The starting generation goes along, so the registration is bound to the session the
        // upload began in.
        book = co_await apiClient->createBook(fileName, key, generation);
    } catch (const SessionChanged &) {
        // Called for its log line only; the upload ends here either way.
        sessionChanged();
        co_return std::nullopt;
    } catch (const std::exception &e) {
        qCCritical(lcBookService).noquote() << "Failed to upload book " + fileName << e.what();
        co_return std::nullopt;
    }
    cache->removeFile(key);
    // The registered book may name another key than the one uploaded, so both copies are dropped.
    if (book->bookFileKey != key)
        cache->removeFile(book->bookFileKey);
    if (book->coverFileKey)
        cache->removeFile(*book->coverFileKey);
    co_return book;
}
