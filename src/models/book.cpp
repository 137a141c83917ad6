/*
 * Converts library items and their bookmarks to and from JSON objects. Reading goes through the
 * JsonRead helpers, which throw RecordError on a missing or wrongly typed required member, so the
 * caller gets a whole record or none. Writing a book puts null for each absent optional, and
 * reading takes null as absent again.
 */
#include "book.h"

#include "json_read.h"
#include "reading_progress.h"

using namespace JsonRead;

Bookmark Bookmark::fromJson(const QJsonObject &json)
{
    Bookmark bookmark;
    bookmark.type = requiredEnum<BookmarkType>(json, "Bookmark", QStringLiteral("type"));
    bookmark.position = requiredString(json, "Bookmark", QStringLiteral("position"));
    bookmark.createdAt = requiredInstant(json, "Bookmark", QStringLiteral("createdAt"));
    // Read leniently, unlike the members above: a missing, null or non-number value leaves
    // progress empty instead of throwing. ofFraction brings the rest into range, so 1.2 becomes
    // 1.0.
    const QJsonValue progress = json.value(QStringLiteral("progress"));
    if (progress.isDouble())
        bookmark.progress = ReadingProgress::ofFraction(progress.toDouble());
    return bookmark;
}

QJsonObject Bookmark::toJson() const
{
    QJsonObject json{{QStringLiteral("type"), LibraryEnums::memberName(type)},
                     {QStringLiteral("position"), position},
                     {QStringLiteral("createdAt"), createdAt.toIsoString()}};
    // An empty progress is left out altogether, not written as null.
    if (progress)
        json.insert(QStringLiteral("progress"), *progress);
    return json;
}

namespace {
// Absence can sit at two levels: the file object, or the "key" inside it, may be missing or null,
// and both give nothing.
std::optional<QString> optionalKey(const QJsonObject &json, const QString &key)
{
    const auto file = optionalObject(json, "Book", key);
    if (!file)
        return std::nullopt;
    return optionalString(*file, "Book file", QStringLiteral("key"));
}

QJsonValue fileObject(const std::optional<QString> &key)
{
    if (!key)
        return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("key"), *key}};
}
} // namespace

Book Book::fromJson(const QJsonObject &json)
{
    Book book;
    book.author = requiredString(json, "Book", QStringLiteral("author"));
    book.title = requiredString(json, "Book", QStringLiteral("title"));
    book.fileName = requiredString(json, "Book", QStringLiteral("fileName"));
    const QJsonObject bookFile = requiredObject(json, "Book", QStringLiteral("bookFile"));
    // A missing key here is reported as Book: "key" is missing; the optional files report under
    // "Book file".
    book.bookFileKey = requiredString(bookFile, "Book", QStringLiteral("key"));
    book.type = requiredEnum<BookType>(json, "Book", QStringLiteral("type"));
    book.publisher = optionalString(json, "Book", QStringLiteral("publisher"));
    book.coverFileKey = optionalKey(json, QStringLiteral("coverFile"));
    book.transcriptFileKey = optionalKey(json, QStringLiteral("transcriptFile"));
    if (const auto bookmark = optionalObject(json, "Book", QStringLiteral("bookmark")))
        book.bookmark = Bookmark::fromJson(*bookmark);
    return book;
}

QJsonObject Book::toJson() const
{
    // The present branch of each conditional is wrapped in QJsonValue because otherwise it would
    // share no type with the Null branch.
    return {{QStringLiteral("author"), author},
            {QStringLiteral("bookFile"), QJsonObject{{QStringLiteral("key"), bookFileKey}}},
            {QStringLiteral("bookmark"), bookmark ? QJsonValue(bookmark->toJson()) : QJsonValue::Null},
            {QStringLiteral("coverFile"), fileObject(coverFileKey)},
            {QStringLiteral("transcriptFile"), fileObject(transcriptFileKey)},
            {QStringLiteral("type"), LibraryEnums::memberName(type)},
            {QStringLiteral("fileName"), fileName},
            {QStringLiteral("title"), title},
            {QStringLiteral("publisher"), publisher ? QJsonValue(*publisher) : QJsonValue::Null}};
}
