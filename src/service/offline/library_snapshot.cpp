/*
 * Keeps the library as one JSON object per user on disk. The getters hold no copy in memory: each
 * asks for the current user, reads that user's file and parses its own part, so a change of user
 * takes effect at the next call. The two keep methods go through write, which merges their parts
 * into what the file already holds, and writeFile replaces the file. forgetAll works on the files
 * directly, without asking who is signed in.
 */
#include "library_snapshot.h"

#include "core/logging.h"
#include "core/private_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace {
// Member names in the files on disk. Renaming one hides what existing files hold under the old
// name, and the version check does not notice unless formatVersion changes as well.
const QString kVersion = QStringLiteral("version");
const QString kBooks = QStringLiteral("books");
const QString kHighlights = QStringLiteral("highlights");
const QString kSyncedAt = QStringLiteral("syncedAt");
const QString kUnsent = QStringLiteral("unsentBookmarks");
const QString kFileName = QStringLiteral("fileName");
const QString kUnsentHighlights = QStringLiteral("unsentHighlights");
const QString kChange = QStringLiteral("change");
const QString kHighlight = QStringLiteral("highlight");
const QString kDelete = QStringLiteral("delete");
} // namespace

LibrarySnapshot::LibrarySnapshot(QString directory, UserSource user)
    : m_directory(std::move(directory)), m_user(std::move(user))
{
}

QString LibrarySnapshot::fileFor(const QString &user) const
{
    // Folding the case gives Ann and ANN the same file. The first 32 hex digits stand for 16 of
    // the hash's 32 bytes and make a name of fixed length, whatever characters the user's name
    // has.
    const QByteArray hash = QCryptographicHash::hash(user.toCaseFolded().toUtf8(), QCryptographicHash::Sha256);
    return m_directory + QLatin1Char('/') + QString::fromLatin1(hash.toHex().left(32)) + QStringLiteral(".json");
}

QJsonObject LibrarySnapshot::read() const
{
    const QString user = m_user ? m_user() : QString();
    return user.isEmpty() ? QJsonObject() : readFile(fileFor(user));
}

QJsonObject LibrarySnapshot::readFile(const QString &path)
{
    QFile file(path);
    // Not logged, because a user without a file yet is an ordinary case.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    const QJsonObject root = document.object();
    // A missing version reads as 0 and is refused. So is valid JSON that is not an object, since
    // it gives an empty root.
    if (error.error != QJsonParseError::NoError || root.value(kVersion).toInt() != formatVersion) {
        qCWarning(lcBookService) << "The library kept on this computer is not readable and is ignored:" << path;
        return {};
    }
    return root;
}

QList<Book> LibrarySnapshot::books() const
{
    QList<Book> books;
    for (const QJsonValue &each : read().value(kBooks).toArray()) {
        // The try is inside the loop, so an unreadable entry costs only itself and the others are
        // still returned.
        try {
            books.append(Book::fromJson(each.toObject()));
        } catch (const std::exception &e) {
            qCWarning(lcBookService) << "A kept book is not readable:" << e.what();
        }
    }
    return books;
}

QList<std::shared_ptr<Highlight>> LibrarySnapshot::highlights() const
{
    QList<std::shared_ptr<Highlight>> highlights;
    for (const QJsonValue &each : read().value(kHighlights).toArray()) {
        try {
            highlights.append(Highlight::fromJson(each.toObject()));
        } catch (const std::exception &e) {
            qCWarning(lcBookService) << "A kept highlight is not readable:" << e.what();
        }
    }
    return highlights;
}

QDateTime LibrarySnapshot::syncedAt() const
{
    const QJsonValue at = read().value(kSyncedAt);
    return at.isDouble() ? QDateTime::fromMSecsSinceEpoch(qint64(at.toDouble()), Qt::UTC) : QDateTime();
}

bool LibrarySnapshot::keepBooks(const QList<Book> &books, const QList<UnsentBookmark> &unsent,
                                const QDateTime &syncedAt)
{
    QJsonArray kept;
    for (const Book &book : books)
        kept.append(book.toJson());
    QJsonArray toSend;
    for (const UnsentBookmark &each : unsent) {
        // The file name is put among the bookmark's own members, so unsentBookmarks can hand the
        // same object to Bookmark::fromJson.
        QJsonObject entry = each.bookmark.toJson();
        entry.insert(kFileName, each.fileName);
        toSend.append(entry);
    }
    return write({{kBooks, kept}, {kUnsent, toSend}}, syncedAt);
}

bool LibrarySnapshot::keepHighlights(const QList<std::shared_ptr<Highlight>> &highlights,
                                     const QList<UnsentHighlightChange> &unsent, const QDateTime &syncedAt)
{
    QJsonArray array;
    for (const auto &highlight : highlights)
        array.append(highlight->toJson());
    QJsonArray toSend;
    for (const UnsentHighlightChange &change : unsent) {
        toSend.append(QJsonObject{
            {kChange, change.kind == UnsentHighlightChange::Delete ? kDelete : QStringLiteral("create")},
            {kHighlight, change.highlight->toJson()}});
    }
    return write({{kHighlights, array}, {kUnsentHighlights, toSend}}, syncedAt);
}

bool LibrarySnapshot::write(const QJsonObject &parts, const QDateTime &syncedAt)
{
    const QString user = m_user ? m_user() : QString();
    if (user.isEmpty())
        return false;
    // Starts from the current file, so that keepBooks leaves the highlights in place and
    // keepHighlights the books. With no readable file the root is empty and only the new parts are
    // written.
    QJsonObject root = read();
    for (auto it = parts.begin(); it != parts.end(); ++it)
        root.insert(it.key(), it.value());
    // An invalid time leaves the stored one, so changes can be kept without claiming a new sync.
    // Milliseconds since 1970 are around 1.7e12, far below 2^53, so a double holds them exactly.
    if (syncedAt.isValid())
        root.insert(kSyncedAt, double(syncedAt.toMSecsSinceEpoch()));
    return writeFile(fileFor(user), root);
}

bool LibrarySnapshot::writeFile(const QString &path, const QJsonObject &root)
{
    if (!PrivateFiles::makeFolder(QFileInfo(path).path(), true))
        return false;
    QJsonObject versioned = root;
    // Stamped here for every caller: forgetAll passes an object without a version, which readFile
    // would otherwise refuse later.
    versioned.insert(kVersion, formatVersion);
    QSaveFile file(path);
    // The permissions are set before any content is written, so the library never lies in the file
    // under wider rights. The first step that fails ends the chain, and without a commit QSaveFile
    // drops its temporary file and leaves the old one.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(PrivateFiles::kFile)
        || file.write(QJsonDocument(versioned).toJson(QJsonDocument::Compact)) < 0 || !file.commit()) {
        qCWarning(lcBookService) << "The library could not be kept on this computer:" << file.errorString();
        return false;
    }
    return true;
}

QList<UnsentBookmark> LibrarySnapshot::unsentBookmarks() const
{
    QList<UnsentBookmark> unsent;
    for (const QJsonValue &each : read().value(kUnsent).toArray()) {
        const QJsonObject entry = each.toObject();
        try {
            unsent.append({entry.value(kFileName).toString(), Bookmark::fromJson(entry)});
        } catch (const std::exception &e) {
            qCWarning(lcBookService) << "A position kept to be sent is not readable:" << e.what();
        }
    }
    return unsent;
}

QList<UnsentHighlightChange> LibrarySnapshot::unsentHighlightChanges() const
{
    QList<UnsentHighlightChange> unsent;
    for (const QJsonValue &each : read().value(kUnsentHighlights).toArray()) {
        const QJsonObject entry = each.toObject();
        try {
            // Anything but "delete" is read as a create, also an entry without a kind.
            const auto kind = entry.value(kChange).toString() == kDelete ? UnsentHighlightChange::Delete
                                                                         : UnsentHighlightChange::Create;
            unsent.append({kind, Highlight::fromJson(entry.value(kHighlight).toObject())});
        } catch (const std::exception &e) {
            qCWarning(lcBookService) << "A highlight change kept to be sent is not readable:" << e.what();
        }
    }
    return unsent;
}

void LibrarySnapshot::forgetAll()
{
    // The hash in a name cannot be turned back into a user, so every JSON file of the folder is
    // visited.
    QDir directory(m_directory);
    for (const QString &name : directory.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        const QString path = directory.filePath(name);
        const QJsonObject root = readFile(path);
        const QJsonArray bookmarks = root.value(kUnsent).toArray();
        const QJsonArray highlights = root.value(kUnsentHighlights).toArray();
        // A file with two unsent bookmarks and no highlight changes is rewritten with those two
        // alone, losing its books, highlights and sync time. One with nothing unsent is deleted,
        // and so is one that readFile refuses, since its root is empty.
        if (bookmarks.isEmpty() && highlights.isEmpty())
            directory.remove(name);
        else
            writeFile(path, {{kUnsent, bookmarks}, {kUnsentHighlights, highlights}});
    }
}
