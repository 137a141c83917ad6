#pragma once

#include <QString>

// The GraphQL documents of the library API, exactly as sent: leading blanks and line
// ends are part of each text, and each ends with a line end.
namespace ApiDocuments {

extern const QString listBooks;
extern const QString listHighlights;
extern const QString createHighlight;
extern const QString deleteHighlight;
extern const QString createBookmark;
extern const QString deleteBook;
extern const QString createBook;

// The operation name a document declares ("ListBooks").
QString operationName(const QString &document);

} // namespace ApiDocuments
