#pragma once

#include "models/book.h"
#include "models/highlight.h"

#include <QCoroTask>
#include <QList>
#include <functional>
#include <memory>
#include <optional>

// Bytes of the file sent so far and in all, as an upload goes.
using UploadProgress = std::function<void(qint64 sent, qint64 total)>;

// A listing as it arrived, or why none did (then `items` is empty).
template<typename T>
struct Listing
{
    QList<T> items;
    QString failure; // empty when the listing arrived

    bool ok() const { return failure.isEmpty(); }
    static Listing failed(QString why) { return Listing{{}, std::move(why)}; }
};

// How a write ended: done (for a removal: gone, also when it was gone before); refused by
// the server, which answered so; or unanswered (no network, no token, the answer lost):
// it may or may not have been stored, and the same write can be sent again.
enum class WriteOutcome { Done, Refused, Unanswered };

// The library operations the observable library state relies on. Failures come back as
// values: a failed listing, nothing (nullptr), false.
class LibraryService
{
public:
    virtual ~LibraryService() = default;

    virtual QCoro::Task<Listing<Book>> listBooks() = 0;
    virtual QCoro::Task<Listing<std::shared_ptr<Highlight>>> listHighlights() = 0;
    // The highlight carries its id from the start: the server keeps it, so a create sent
    // again stores nothing new.
    virtual QCoro::Task<WriteOutcome> createHighlight(std::shared_ptr<Highlight> highlight) = 0;
    virtual QCoro::Task<WriteOutcome> deleteHighlight(std::shared_ptr<Highlight> highlight) = 0;
    // A bookmark is replaced by creating a new one.
    virtual QCoro::Task<std::optional<Bookmark>> updateBookmark(QString fileName, BookmarkType type,
                                                                QString position) = 0;
    virtual QCoro::Task<bool> deleteBook(Book book) = 0;
    // Sends the file at `filePath` to the bucket, streamed from disk, and registers it
    // under `fileName`; the new Book, or nothing when either step failed.
    virtual QCoro::Task<std::optional<Book>> uploadBook(QString fileName, QString filePath,
                                                        UploadProgress progress = {}) = 0;
};
