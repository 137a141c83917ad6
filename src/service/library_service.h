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

// The library operations the observable library state relies on. Failures come back as
// values: an empty list, nothing (nullptr), false.
class LibraryService
{
public:
    virtual ~LibraryService() = default;

    virtual QCoro::Task<QList<Book>> listBooks() = 0;
    virtual QCoro::Task<QList<std::shared_ptr<Highlight>>> listHighlights() = 0;
    virtual QCoro::Task<std::shared_ptr<Highlight>> createHighlight(std::shared_ptr<Highlight> highlight) = 0;
    virtual QCoro::Task<bool> deleteHighlight(std::shared_ptr<Highlight> highlight) = 0;
    // A bookmark is replaced by creating a new one.
    virtual QCoro::Task<std::optional<Bookmark>> updateBookmark(QString fileName, BookmarkType type,
                                                                QString position) = 0;
    virtual QCoro::Task<bool> deleteBook(Book book) = 0;
    // Sends the file at `filePath` to the bucket, streamed from disk, and registers it
    // under `fileName`; the new Book, or nothing when either step failed.
    virtual QCoro::Task<std::optional<Book>> uploadBook(QString fileName, QString filePath,
                                                        UploadProgress progress = {}) = 0;
};
