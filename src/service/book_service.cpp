/*
 * Joins three sources behind one object: the API client for library records, the cache manager for
 * item files, and the bucket itself for transcript checks and uploads. Record calls are handed
 * straight to the client. File calls all go by object key: getFile() turns the key into a bucket
 * URL, and the same key later serves to keep, look up or remove the local copy. transcriptStatus()
 * ties the last two together, since its signed HEAD decides whether a cached transcript may stay.
 */
#include "book_service.h"

#include "api/client.h"
#include "cache/s3_cache_manager.h"
#include "core/clock.h"
#include "core/http_client.h"
#include "core/logging.h"

#include <QCryptographicHash>
#include <algorithm>
#include <QFile>
#include <QNetworkRequest>

namespace {

// Whether the file's content is the object of this entity tag. Only a plain MD5 tag (a
// single-part upload) can be checked; any other counts as matching.
bool contentMatchesEtag(const QString &path, const QByteArray &etag)
{
    // A weak tag W/"abc" is cut to "abc" and then to abc, so weak and strong forms compare alike.
    const QByteArray tag = etag.trimmed().startsWith("W/") ? etag.trimmed().mid(2) : etag.trimmed();
    const QByteArray hex = tag.size() >= 2 && tag.startsWith('"') && tag.endsWith('"') ? tag.mid(1, tag.size() - 2) : tag;
    static const QByteArray digits = QByteArrayLiteral("0123456789abcdefABCDEF");
    // S3 tags a multipart upload with a digest, a dash and the part count: 32 digits and "-5" make
    // 34 characters, which ends here as matching.
    if (hex.size() != 32 || !std::all_of(hex.begin(), hex.end(), [](char c) { return digits.contains(c); }))
        return true;
    // A copy that cannot be opened or read counts as different, so transcriptStatus() drops it.
    // The digest reads from the device, so the file need not fit in memory.
    QFile file(path);
    QCryptographicHash md5(QCryptographicHash::Md5);
    if (!file.open(QIODevice::ReadOnly) || !md5.addData(&file))
        return false;
    return md5.result().toHex() == hex.toLower();
}

} // namespace

// An empty userId is allowed and makes uploadBook() give up, but credentials is called without a
// test and must be set. Without http the client belongs to the constructing thread.
BookService::BookService(std::shared_ptr<KorvelApiClient> apiClient, std::shared_ptr<S3CacheManager> cacheManager,
                         CredentialsSource credentials, QUrl bucketUrl, std::shared_ptr<Clock> clock,
                         UserIdSource userId, std::shared_ptr<HttpClient> http)
    : m_apiClient(std::move(apiClient)), m_cacheManager(std::move(cacheManager)),
      m_credentials(std::move(credentials)), m_bucketUrl(std::move(bucketUrl)), m_clock(std::move(clock)),
      m_userId(std::move(userId)), m_http(http ? std::move(http) : HttpClient::forThisThread())
{
}

// Not a coroutine: the client's own task goes to the caller, so nothing here runs after it is
// returned. The forwards below work the same way.
QCoro::Task<Listing<Book>> BookService::listBooks()
{
    return m_apiClient->listBooks();
}

QCoro::Task<Listing<std::shared_ptr<Highlight>>> BookService::listHighlights()
{
    return m_apiClient->listHighlights();
}

QCoro::Task<WriteOutcome> BookService::createHighlight(std::shared_ptr<Highlight> highlight)
{
    return m_apiClient->createHighlight(std::move(highlight));
}

QCoro::Task<WriteOutcome> BookService::deleteHighlight(std::shared_ptr<Highlight> highlight)
{
    return m_apiClient->deleteHighlight(std::move(highlight));
}

QCoro::Task<std::optional<Bookmark>> BookService::updateBookmark(QString fileName, BookmarkType type, QString position)
{
    return m_apiClient->createBookmark(std::move(fileName), type, std::move(position));
}

QCoro::Task<bool> BookService::deleteBook(Book book)
{
    // The local copies go before the request starts, so a refused delete costs a new download at
    // most.
    if (book.coverFileKey)
        m_cacheManager->removeFile(*book.coverFileKey);
    if (book.transcriptFileKey)
        m_cacheManager->removeFile(*book.transcriptFileKey);
    m_cacheManager->removeFile(book.bookFileKey);
    return m_apiClient->deleteBook(book.fileName);
}

QCoro::Task<QString> BookService::getFile(QString key)
{
    return m_cacheManager->getSingleFile(S3Utils::downloadUrl(m_bucketUrl, key), key);
}

bool BookService::isOnThisComputer(const Book &book) const
{
    // An item without a transcript is judged by its file alone, and a missing cover does not count
    // against it.
    return m_cacheManager->keptFile(book.bookFileKey)
           && (!book.transcriptFileKey || m_cacheManager->keptFile(*book.transcriptFileKey));
}

bool BookService::isKeptOnThisComputer(const Book &book) const
{
    // The main file's mark stands for the whole item, even when its transcript or cover could not
    // be kept.
    return m_cacheManager->isKept(book.bookFileKey);
}

QCoro::Task<> BookService::keepOnThisComputer(Book book)
{
    const auto cache = m_cacheManager;
    QCoro::Task<QString> file = getFile(book.bookFileKey);
    co_await std::move(file);
    // Marked only once the download has succeeded: an exception from the await leaves before this
    // line, with nothing marked.
    cache->setKept(book.bookFileKey, true);
    for (const std::optional<QString> &key : {book.transcriptFileKey, book.coverFileKey}) {
        if (!key)
            continue;
        // Each extra has its own try, so a failed transcript does not stop the cover.
        try {
            QCoro::Task<QString> extra = getFile(*key);
            co_await std::move(extra);
            cache->setKept(*key, true);
        } catch (const std::exception &e) {
            qCWarning(lcBookService) << "Kept without" << *key << "-" << e.what();
        }
    }
}

void BookService::removeDownload(const Book &book)
{
    m_cacheManager->removeFile(book.bookFileKey);
    if (book.transcriptFileKey)
        m_cacheManager->removeFile(*book.transcriptFileKey);
    // The cover only loses its mark, which lets the ordinary clean-up take it later.
    if (book.coverFileKey)
        m_cacheManager->setKept(*book.coverFileKey, false);
}

QCoro::Task<TranscriptStatus> BookService::transcriptStatus(QString key)
{
    const auto clock = m_clock;
    const auto http = m_http;
    const auto cache = m_cacheManager;
    const QUrl url(S3Utils::downloadUrl(m_bucketUrl, key));
    const std::optional<AwsCredentials> credentials = co_await m_credentials();
    if (!credentials || !credentials->isComplete())
        co_return TranscriptStatus::unknown(QStringLiteral("Failed to generate s3 headers"));
    QNetworkRequest request(url);
    // The signature covers the method, host, path and time, so the headers are made for HEAD and
    // from the encoded path, the form in which the request sends it.
    for (const auto &[name, value] : S3Utils::headFileHeaders(S3Utils::signedHost(url), url.path(QUrl::FullyEncoded),
                                                              *credentials, clock->now()))
        request.setRawHeader(name.toLatin1(), value.toUtf8());
    const HttpResponse answer = co_await http->send(std::move(request), QByteArrayLiteral("HEAD"), {});
    TranscriptStatus status = TranscriptStatus::fromAnswer(answer.status, answer.headers, answer.errorString);
    // Any other state leaves the cached copy as it is.
    if (status.state == TranscriptStatus::State::Ready) {
        const std::optional<QString> cached = cache->cachedFile(key);
        if (cached && !contentMatchesEtag(*cached, status.etag))
            cache->removeFile(key);
    }
    co_return status;
}
