#pragma once

#include "identity_sources.h"
#include "library_service.h"
#include "utils/s3.h"

#include <QUrl>
#include <memory>

class Clock;
class KorvelApiClient;
class S3CacheManager;

// The library facade the rest of the app uses: the library API for books, highlights and
// bookmarks, the file cache for item files, and signed headers for streamed audio.
class BookService : public LibraryService
{
public:
    // The service of this process, over the API client, the cache and the identity service.
    static std::shared_ptr<BookService> instance();

    BookService(std::shared_ptr<KorvelApiClient> apiClient, std::shared_ptr<S3CacheManager> cacheManager,
                CredentialsSource credentials, QUrl bucketUrl, std::shared_ptr<Clock> clock);

    QCoro::Task<QList<Book>> listBooks() override;
    QCoro::Task<QList<std::shared_ptr<Highlight>>> listHighlights() override;
    QCoro::Task<std::shared_ptr<Highlight>> createHighlight(std::shared_ptr<Highlight> highlight) override;
    QCoro::Task<bool> deleteHighlight(std::shared_ptr<Highlight> highlight) override;
    QCoro::Task<std::optional<Bookmark>> updateBookmark(QString fileName, BookmarkType type,
                                                        QString position) override;
    // Drops the cover, transcript and main file from the cache first, whatever the server
    // then answers; true when the server deleted the book.
    QCoro::Task<bool> deleteBook(Book book) override;

    // The local file of the object: from the cache, or downloaded (signed afresh) into it.
    // Throws the download's error ("Failed to generate s3 headers" without credentials).
    QCoro::Task<QString> getFile(QString key);
    // Signed GET headers for the object (for streaming), or nothing without complete
    // credentials of a signed-in user.
    QCoro::Task<std::optional<S3Utils::Headers>> downloadFileHeaders(QString key);

private:
    std::shared_ptr<KorvelApiClient> m_apiClient;
    std::shared_ptr<S3CacheManager> m_cacheManager;
    CredentialsSource m_credentials;
    QUrl m_bucketUrl;
    std::shared_ptr<Clock> m_clock;
};
