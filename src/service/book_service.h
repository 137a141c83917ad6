#pragma once

#include "identity_sources.h"
#include "library_service.h"
#include "transcript_status.h"
#include "utils/s3.h"

#include <QUrl>
#include <memory>

class Clock;
class HttpClient;
class KorvelApiClient;
class S3CacheManager;

// The library facade the rest of the app uses: the library API for books, highlights and
// bookmarks, the file cache for item files, and signed headers for streamed audio.
class BookService : public LibraryService
{
public:
    // `userId` names the signed-in user for upload keys; `http` sends uploads (this thread's
    // client when not given).
    BookService(std::shared_ptr<KorvelApiClient> apiClient, std::shared_ptr<S3CacheManager> cacheManager,
                CredentialsSource credentials, QUrl bucketUrl, std::shared_ptr<Clock> clock,
                UserIdSource userId = {}, std::shared_ptr<HttpClient> http = {});

    QCoro::Task<Listing<Book>> listBooks() override;
    QCoro::Task<Listing<std::shared_ptr<Highlight>>> listHighlights() override;
    QCoro::Task<WriteOutcome> createHighlight(std::shared_ptr<Highlight> highlight) override;
    QCoro::Task<WriteOutcome> deleteHighlight(std::shared_ptr<Highlight> highlight) override;
    QCoro::Task<std::optional<Bookmark>> updateBookmark(QString fileName, BookmarkType type,
                                                        QString position) override;
    // Drops the cover, transcript and main file from the cache first, whatever the server
    // then answers; true when the server deleted the book.
    QCoro::Task<bool> deleteBook(Book book) override;

    // The local file of the object: from the cache, or downloaded (signed afresh) into it.
    // Throws the download's error ("Failed to generate s3 headers" without credentials).
    QCoro::Task<QString> getFile(QString key);
    std::shared_ptr<S3CacheManager> cache() const { return m_cacheManager; }
    // Whether the item opens without a network: its file is on this computer (and an
    // audiobook's transcript, when it has one).
    bool isOnThisComputer(const Book &book) const;
    // Whether the reader asked to keep it here (then it is never cleaned up).
    bool isKeptOnThisComputer(const Book &book) const;
    // Downloads the item's file, transcript and cover where they are not here, and keeps
    // them (never cleaned up). Throws the file's download error; a transcript or cover
    // that cannot be read is left out.
    QCoro::Task<> keepOnThisComputer(Book book);
    // Removes the item's file and transcript from this computer (the cover stays).
    void removeDownload(const Book &book);
    // The state of an audiobook's transcript, from a signed HEAD of its key (the file
    // itself is read with getFile once it is Ready). When it is Ready under another entity
    // tag than the cached copy's content (a transcript made again since), the cached copy
    // is dropped so that the next getFile downloads the new one.
    QCoro::Task<TranscriptStatus> transcriptStatus(QString key);

    // Upload by signed POST policy: the object key is "v1/<user id>/" and the file name
    // with spaces as "_"; the form's file part reads from the file on disk (never the
    // whole file in memory). A refused or failed POST, or a refused registration, gives
    // nothing (logged). An upload belongs to the session it began in: a sign-out or a
    // change of user cancels the POST, and the item is never registered under another
    // session. After success the item's object and cover are dropped from the cache, so a
    // re-upload of the same name is never shown from an old copy.
    QCoro::Task<std::optional<Book>> uploadBook(QString fileName, QString filePath,
                                                UploadProgress progress = {}) override;
    // The MIME type the bucket stores: by extension, "binary/octet-stream" when unknown.
    static QString contentTypeFor(const QString &fileName);
    static QString objectKeyFor(const QString &userId, const QString &fileName);

private:
    std::shared_ptr<KorvelApiClient> m_apiClient;
    std::shared_ptr<S3CacheManager> m_cacheManager;
    CredentialsSource m_credentials;
    QUrl m_bucketUrl;
    std::shared_ptr<Clock> m_clock;
    UserIdSource m_userId;
    std::shared_ptr<HttpClient> m_http;
};
