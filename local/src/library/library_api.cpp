/*
 * Turns a root field name and its JSON arguments into calls on the library, and the results back
 * into JSON. resolve() is the way in and picks the handler; handlers check their input with
 * requiredText() and limitOf(), which throw LibraryError before anything is changed. Lists,
 * highlights and bookmarks go straight to LibraryStore, while creating and deleting a book goes
 * through LibraryBooks, which also looks after the stored objects. The owner is handed on with
 * each of these calls, and nothing is remembered between requests.
 */
#include "library_api.h"

#include "library_books.h"
#include "library_store.h"
#include "object_store.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QJsonArray>

namespace {

// The form of the ids the server makes itself, so that a client's id cannot be told apart.
bool isClientId(const QString &id)
{
    // Upper-case digits are refused: "0f8fad5b-d9cb-469f-a165-70867728950e" passes, but the same
    // id starting with "0F" does not. The version digit of the UUID is not looked at.
    static const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return uuid.match(id).hasMatch();
}

// An empty string stands for a missing text in the library's structs, and the client is to see
// null instead of "".
QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// An empty key means that the book has no such object. Otherwise the key is wrapped in an object
// of its own, as in {"key": "v1/u1/a.epub"}.
QJsonValue objectOrNull(const QString &key)
{
    return key.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QJsonObject{{QStringLiteral("key"), key}});
}

QString requiredText(const QJsonObject &input, const QString &field)
{
    // toString() gives an empty string for a missing field, a null and a value that is not a
    // string, so one test refuses all three. A text of blanks passes.
    const QString text = input.value(field).toString();
    if (text.isEmpty())
        throw LibraryError(QStringLiteral("BadRequest"), QStringLiteral("%1 must not be empty.").arg(field));
    return text;
}

// Too large a limit is cut without an error, too small a one is refused. With a fallback of 100
// and a maximum of 1000, no limit gives 100, 5000 gives 1000 and 0 throws.
int limitOf(const QJsonObject &arguments, int fallback, int maximum)
{
    const QJsonValue limit = arguments.value(QStringLiteral("limit"));
    if (limit.isNull() || limit.isUndefined())
        return fallback;
    // toInt() gives 0 for anything that is not a whole number, so "ten" and 2.5 are refused here
    // as well.
    if (limit.toInt() < 1)
        throw LibraryError(QStringLiteral("BadRequest"), QStringLiteral("limit must be at least 1."));
    return std::min(limit.toInt(), maximum);
}

// Empty texts stay "" here, unlike the publisher in bookJson().
QJsonObject highlightJson(const LibraryHighlight &highlight)
{
    return {
        {QStringLiteral("highlightId"), highlight.highlightId},
        {QStringLiteral("fileName"), highlight.fileName},
        {QStringLiteral("author"), highlight.author},
        {QStringLiteral("title"), highlight.title},
        {QStringLiteral("position"), highlight.position},
        {QStringLiteral("text"), highlight.text},
        {QStringLiteral("type"), highlight.type},
        {QStringLiteral("createdAt"), LibraryApi::instant(highlight.createdAt)},
    };
}

} // namespace

LibraryApi::LibraryApi(LibraryStore &library, LibraryBooks &books, QString region)
    : m_library(library), m_books(books), m_region(std::move(region))
{
}

QString LibraryApi::instant(qint64 msecsSinceEpoch)
{
    // Qt::UTC is what puts the closing "Z" on the text, and the milliseconds always have three
    // digits: 0 becomes "1970-01-01T00:00:00.000Z".
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC).toString(Qt::ISODateWithMs);
}

QJsonObject LibraryApi::bookJson(const LibraryBook &book)
{
    // Stays null unless the book has a bookmark.
    QJsonValue bookmark = QJsonValue::Null;
    if (book.bookmark) {
        bookmark = QJsonObject{{QStringLiteral("type"), book.bookmark->type},
                               {QStringLiteral("position"), book.bookmark->position},
                               {QStringLiteral("createdAt"), instant(book.bookmark->createdAt)}};
    }
    return {
        {QStringLiteral("author"), book.author},
        {QStringLiteral("bookFile"), objectOrNull(book.bookKey)},
        {QStringLiteral("bookmark"), bookmark},
        {QStringLiteral("coverFile"), objectOrNull(book.coverKey)},
        {QStringLiteral("transcriptFile"), objectOrNull(book.transcriptKey)},
        {QStringLiteral("type"), book.type},
        {QStringLiteral("fileName"), book.fileName},
        {QStringLiteral("title"), book.title},
        {QStringLiteral("publisher"), textOrNull(book.publisher)},
    };
}

QJsonValue LibraryApi::resolve(const QString &owner, const QString &rootField, const QJsonObject &arguments)
{
    // A missing input becomes an empty object, so the handlers that take it fail at their first
    // requiredText(). The two lists and deleteBook read their values from the arguments directly.
    const QJsonObject input = arguments.value(QStringLiteral("input")).toObject();
    if (rootField == QLatin1String("listBooks"))
        return listBooks(owner, arguments);
    if (rootField == QLatin1String("listHighlights"))
        return listHighlights(owner, arguments);
    if (rootField == QLatin1String("createHighlight"))
        return createHighlight(owner, input);
    if (rootField == QLatin1String("deleteHighlight"))
        return deleteHighlight(owner, input);
    if (rootField == QLatin1String("createBookmark"))
        return createBookmark(owner, input);
    if (rootField == QLatin1String("deleteBook"))
        return deleteBook(owner, arguments);
    if (rootField == QLatin1String("createBook"))
        return createBook(owner, input);
    throw LibraryError(QStringLiteral("BadRequest"), QStringLiteral("Unknown field %1.").arg(rootField));
}

QJsonValue LibraryApi::listBooks(const QString &owner, const QJsonObject &arguments)
{
    QJsonArray items;
    // The fallback and the maximum are the same, so a limit can only shorten the list.
    for (const LibraryBook &book : m_library.books(owner, limitOf(arguments, kMaxBooks, kMaxBooks)))
        items.append(bookJson(book));
    // nextToken is always null: there is no second page, and books beyond the limit are left out
    // of the answer.
    return QJsonObject{{QStringLiteral("items"), items}, {QStringLiteral("nextToken"), QJsonValue::Null}};
}

QJsonValue LibraryApi::listHighlights(const QString &owner, const QJsonObject &arguments)
{
    QJsonArray items;
    // Without a limit the client gets 100 highlights and can ask for up to 1000. As with the
    // books, nothing tells it that more exist.
    const int limit = limitOf(arguments, kDefaultHighlights, kMaxHighlights);
    for (const LibraryHighlight &highlight : m_library.highlights(owner, limit))
        items.append(highlightJson(highlight));
    return QJsonObject{{QStringLiteral("items"), items}, {QStringLiteral("nextToken"), QJsonValue::Null}};
}

QJsonValue LibraryApi::createHighlight(const QString &owner, const QJsonObject &input)
{
    LibraryHighlight highlight;
    highlight.fileName = requiredText(input, QStringLiteral("fileName"));
    highlight.author = input.value(QStringLiteral("author")).toString();
    highlight.title = input.value(QStringLiteral("title")).toString();
    highlight.position = requiredText(input, QStringLiteral("position"));
    highlight.text = input.value(QStringLiteral("text")).toString();
    highlight.type = input.value(QStringLiteral("type")).toString();
    // The client may choose the id itself. When it sends none, the id goes to the store empty, and
    // the answer is built from the stored highlight instead of this one.
    highlight.highlightId = input.value(QStringLiteral("clientId")).toString();
    if (!highlight.highlightId.isEmpty() && !isClientId(highlight.highlightId))
        throw LibraryError(QStringLiteral("BadRequest"), QStringLiteral("clientId must be a lower-case UUID."));
    const auto stored = m_library.addHighlight(owner, highlight, QDateTime::currentMSecsSinceEpoch());
    // No result means that the owner has no item of this name, since a highlight needs a book to
    // belong to.
    if (!stored)
        throw LibraryError(QStringLiteral("NotFound"),
                           QStringLiteral("There is no item %1 in your library.").arg(highlight.fileName));
    return highlightJson(*stored);
}

QJsonValue LibraryApi::deleteHighlight(const QString &owner, const QJsonObject &input)
{
    const QString id = requiredText(input, QStringLiteral("highlightId"));
    // The owner goes along with the id, and a highlight that could not be removed is reported as
    // not found.
    if (!m_library.removeHighlight(owner, id))
        throw LibraryError(QStringLiteral("NotFound"), QStringLiteral("There is no highlight %1.").arg(id));
    return QJsonObject{{QStringLiteral("highlightId"), id}};
}

QJsonValue LibraryApi::createBookmark(const QString &owner, const QJsonObject &input)
{
    const QString fileName = requiredText(input, QStringLiteral("fileName"));
    const auto bookmark =
        m_library.addBookmark(owner, fileName, input.value(QStringLiteral("type")).toString(),
                              requiredText(input, QStringLiteral("position")), QDateTime::currentMSecsSinceEpoch());
    // The book is read only after the bookmark was stored. It can be gone by then if it was
    // deleted in between, and that ends in the same NotFound as a name that was never there.
    const auto book = bookmark ? m_library.book(owner, fileName) : std::nullopt;
    if (!book)
        throw LibraryError(QStringLiteral("NotFound"), QStringLiteral("There is no item %1 in your library.").arg(fileName));
    // Answer the bookmark just stored, even if another one replaced it meanwhile.
    LibraryBook answer = *book;
    answer.bookmark = bookmark;
    return bookJson(answer);
}

QJsonValue LibraryApi::deleteBook(const QString &owner, const QJsonObject &arguments)
{
    const QString fileName = requiredText(arguments, QStringLiteral("fileName"));
    // Answers the book as it was before the deletion, because its row no longer exists.
    return bookJson(m_books.deleteBook(owner, fileName));
}

QJsonValue LibraryApi::createBook(const QString &owner, const QJsonObject &input)
{
    const QString fileName = requiredText(input, QStringLiteral("fileName"));
    const QJsonObject location = input.value(QStringLiteral("location")).toObject();
    const QString bucket = location.value(QStringLiteral("bucket")).toString();
    // Bucket and region must match exactly. Parts missing from the location read as empty strings
    // and go through the same comparisons.
    if (bucket != QLatin1String(ObjectStore::kBucket))
        throw LibraryError(QStringLiteral("BadRequest"),
                           QStringLiteral("Unknown bucket %1: objects are in %2.").arg(bucket, QLatin1String(ObjectStore::kBucket)));
    const QString region = location.value(QStringLiteral("region")).toString();
    if (region != m_region)
        throw LibraryError(QStringLiteral("BadRequest"),
                           QStringLiteral("The bucket is in %1, not in %2.").arg(m_region, region));
    // Only the presence of the key is checked here; LibraryBooks::createBook() checks that it lies
    // under the owner's prefix and names an existing object.
    return bookJson(m_books.createBook(owner, fileName, requiredText(location, QStringLiteral("key"))));
}
