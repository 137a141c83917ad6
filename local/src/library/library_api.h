#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

class LibraryBooks;
class LibraryStore;
struct LibraryBook;

// The fields of Query and Mutation of local/schema.graphql, for one owner (the sub of the
// caller's access token). Each answers the whole object of its type (the caller picks the
// fields the document asks for) or throws LibraryError.
class LibraryApi
{
public:
    static constexpr int kMaxBooks = 200;
    static constexpr int kDefaultHighlights = 100;
    static constexpr int kMaxHighlights = 1000;

    LibraryApi(LibraryStore &library, LibraryBooks &books, QString region);

    // arguments: coerced values by argument name.
    QJsonValue resolve(const QString &owner, const QString &rootField, const QJsonObject &arguments);

    static QJsonObject bookJson(const LibraryBook &book);
    static QString instant(qint64 msecsSinceEpoch); // "2024-03-05T14:07:09.123Z"

private:
    QJsonValue listBooks(const QString &owner, const QJsonObject &arguments);
    QJsonValue listHighlights(const QString &owner, const QJsonObject &arguments);
    QJsonValue createHighlight(const QString &owner, const QJsonObject &input);
    QJsonValue deleteHighlight(const QString &owner, const QJsonObject &input);
    QJsonValue createBookmark(const QString &owner, const QJsonObject &input);
    QJsonValue deleteBook(const QString &owner, const QJsonObject &arguments);
    QJsonValue createBook(const QString &owner, const QJsonObject &input);

    LibraryStore &m_library;
    LibraryBooks &m_books;
    QString m_region;
};
