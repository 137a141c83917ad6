/*
 * Builds books, bookmarks and highlights with fixed filler values, so that a test spells out just
 * the fields it is about.
 */
#pragma once

#include "models/book.h"
#include "models/highlight.h"

#include <QJsonObject>
#include <memory>

// Small records for the library state tests.
namespace LibraryRecords {

// The file key is "v1/u/" plus the name as given; blanks are not replaced.
inline Book book(const QString &fileName, const QString &title = QStringLiteral("Title"))
{
    Book book;
    book.author = QStringLiteral("Author");
    book.title = title;
    book.fileName = fileName;
    book.bookFileKey = QStringLiteral("v1/u/") + fileName;
    book.type = BookType::EPUB;
    return book;
}

// createdAt has to be a time that Instant::parse accepts, because the result is dereferenced
// unchecked.
inline Bookmark bookmark(const QString &position, const QString &createdAt)
{
    return Bookmark{BookmarkType::CFI, position, *Instant::parse(createdAt)};
}

// A stored CFI highlight made at `createdAt` (ISO 8601).
inline std::shared_ptr<Highlight> highlight(const QString &fileName, const QString &position, const QString &createdAt,
                                            const QString &text = QStringLiteral("text"))
{
    // The id is made of position and time, so two highlights that agree in both get the same id,
    // even in different files.
    return Highlight::fromJson(QJsonObject{{"highlightId", "id-" + position + createdAt},
                                           {"fileName", fileName},
                                           {"author", "Author"},
                                           {"title", "Title"},
                                           {"position", position},
                                           {"text", text},
                                           {"type", "CFI"},
                                           {"createdAt", createdAt}});
}

} // namespace LibraryRecords
