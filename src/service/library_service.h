#pragma once

#include "models/book.h"
#include "models/highlight.h"

#include <QCoroTask>
#include <QList>
#include <memory>
#include <optional>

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
};
