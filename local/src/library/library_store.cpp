/*
 * Maps library items, bookmarks and highlights to SQL rows and keeps the byte totals and the trash
 * list in step with them. The public methods open a read or a write on the Store and pass its
 * session to the helpers, so what a helper looks up and what the method then writes belong to one
 * transaction. Saving or removing an item follows one path: find the earlier item, trash the
 * objects it leaves behind, write the rows, recompute the owner's total and hand both back in a
 * Change. Trashed objects are later listed by trash() and settled one at a time by
 * takeFromTrash().
 */
#include "library_store.h"

#include "object_store.h"
#include "random_text.h"
#include "store.h"
#include "transcript_jobs.h"

#include <QVariant>

namespace {

// Both tables have type and created_at columns, so the bookmark's are renamed to mark_*.
// bookFromRow() reads the values by these names: a new column has to be added in both places.
const QString kBookColumns = QStringLiteral(
    "b.file_name, b.type, b.title, b.author, b.publisher, b.book_key, b.book_size, b.cover_key,"
    " b.transcript_key, b.transcript_size, m.type AS mark_type, m.position AS mark_position,"
    " m.created_at AS mark_created_at");
// The left join keeps items without a bookmark. The bookmark table's primary key allows one row
// per item, so the join cannot repeat an item and a LIMIT counts items.
const QString kBookJoin = QStringLiteral(
    " FROM library_books b LEFT JOIN library_bookmarks m"
    " ON m.owner = b.owner AND m.file_name = b.file_name");

// Optional texts are stored as NULL when empty, which is what the IS NOT NULL conditions of
// kReferencedKeys go by. Reading turns NULL back into an empty string.
QVariant nullable(const QString &text)
{
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

LibraryBook bookFromRow(const QVariantMap &row)
{
    LibraryBook book;
    book.fileName = row.value(QStringLiteral("file_name")).toString();
    book.type = row.value(QStringLiteral("type")).toString();
    book.title = row.value(QStringLiteral("title")).toString();
    book.author = row.value(QStringLiteral("author")).toString();
    book.publisher = row.value(QStringLiteral("publisher")).toString();
    book.bookKey = row.value(QStringLiteral("book_key")).toString();
    book.bookSize = row.value(QStringLiteral("book_size")).toLongLong();
    book.coverKey = row.value(QStringLiteral("cover_key")).toString();
    book.transcriptKey = row.value(QStringLiteral("transcript_key")).toString();
    book.transcriptSize = row.value(QStringLiteral("transcript_size")).toLongLong();
    // type is NOT NULL in library_bookmarks, so a null here can only mean that the join found no
    // bookmark.
    if (!row.value(QStringLiteral("mark_type")).isNull()) {
        book.bookmark = LibraryBookmark{row.value(QStringLiteral("mark_type")).toString(),
                                        row.value(QStringLiteral("mark_position")).toString(),
                                        row.value(QStringLiteral("mark_created_at")).toLongLong()};
    }
    return book;
}

// The names carry no table prefix, so this list suits queries on library_highlights alone.
// addHighlight() appends owner to it.
const QString kHighlightColumns =
    QStringLiteral("highlight_id, file_name, author, title, position, text, type, created_at");

// The values are matched to the fields of LibraryHighlight by position. Nearly all are strings, so
// a swapped pair would still compile: keep this order equal to the struct's.
LibraryHighlight highlightFromRow(const QVariantMap &row)
{
    return LibraryHighlight{row.value(QStringLiteral("highlight_id")).toString(),
                            row.value(QStringLiteral("file_name")).toString(),
                            row.value(QStringLiteral("author")).toString(),
                            row.value(QStringLiteral("title")).toString(),
                            row.value(QStringLiteral("position")).toString(),
                            row.value(QStringLiteral("text")).toString(),
                            row.value(QStringLiteral("type")).toString(),
                            row.value(QStringLiteral("created_at")).toLongLong()};
}

// Takes the caller's session rather than opening its own, so that a write can check for the item
// and act on the answer in the same transaction.
std::optional<LibraryBook> findBook(SqlSession &s, const QString &owner, const QString &fileName)
{
    const auto row = s.row(QStringLiteral("SELECT ") + kBookColumns + kBookJoin +
                               QStringLiteral(" WHERE b.owner = ? AND b.file_name = ?"),
                           {owner, fileName});
    if (!row)
        return std::nullopt;
    return bookFromRow(*row);
}

// The keys an item refers to, leaving out unset ones. saveBook() uses it for the old and the new
// item alike, so a further kind of object has to be added here and in kReferencedKeys.
QStringList objectKeys(const LibraryBook &book)
{
    QStringList keys{book.bookKey};
    if (!book.coverKey.isEmpty())
        keys.append(book.coverKey);
    if (!book.transcriptKey.isEmpty())
        keys.append(book.transcriptKey);
    return keys;
}

// The objects at these keys as they are now; a later version of a key replaces an earlier
// one, which the bucket no longer holds anyway.
void toTrash(SqlSession &s, const QStringList &keys)
{
    // A key with no object behind it gets no entry, for example a transcript key whose job has not
    // written anything yet.
    for (const QString &key : keys) {
        if (const auto stored = ObjectStore::storedIn(s, key))
            s.exec(QStringLiteral("INSERT OR REPLACE INTO library_trash (key, version) VALUES (?, ?)"),
                   {key, stored->version});
    }
}

// Keys in use by the items of all owners, since a trash entry does not record an owner. The result
// column is called book_key after the first SELECT, and takeFromTrash() filters on that name.
const QString kReferencedKeys = QStringLiteral(
    "SELECT book_key FROM library_books UNION SELECT cover_key FROM library_books WHERE cover_key IS NOT NULL"
    " UNION SELECT transcript_key FROM library_books WHERE transcript_key IS NOT NULL");

} // namespace

// Keeps a reference to the store, which must outlive this object. The statements run at each start
// and leave existing tables as they are, so a column added to a CREATE TABLE does not reach older
// data without a step of its own like the ALTER TABLE below.
LibraryStore::LibraryStore(Store &store) : m_store(store)
{
    m_store.ensureSchema({
        QStringLiteral("CREATE TABLE IF NOT EXISTS library_books ("
                       " owner TEXT NOT NULL, file_name TEXT NOT NULL, type TEXT NOT NULL,"
                       " title TEXT NOT NULL, author TEXT NOT NULL, publisher TEXT,"
                       " book_key TEXT NOT NULL, book_size INTEGER NOT NULL, cover_key TEXT,"
                       " transcript_key TEXT, transcript_size INTEGER NOT NULL DEFAULT 0,"
                       " created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,"
                       " PRIMARY KEY (owner, file_name))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS library_bookmarks ("
                       " owner TEXT NOT NULL, file_name TEXT NOT NULL, type TEXT NOT NULL,"
                       " position TEXT NOT NULL, created_at INTEGER NOT NULL,"
                       " PRIMARY KEY (owner, file_name),"
                       " FOREIGN KEY (owner, file_name) REFERENCES library_books (owner, file_name)"
                       " ON DELETE CASCADE)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS library_highlights ("
                       " highlight_id TEXT PRIMARY KEY, owner TEXT NOT NULL, file_name TEXT NOT NULL,"
                       " author TEXT NOT NULL, title TEXT NOT NULL, position TEXT NOT NULL,"
                       " text TEXT NOT NULL, type TEXT NOT NULL, created_at INTEGER NOT NULL,"
                       " FOREIGN KEY (owner, file_name) REFERENCES library_books (owner, file_name)"
                       " ON DELETE CASCADE)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS library_highlights_by_owner"
                       " ON library_highlights (owner, created_at)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS library_usage ("
                       " owner TEXT PRIMARY KEY, used_bytes INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS library_trash (key TEXT PRIMARY KEY, version TEXT)"),
    });
    // Data directories of servers before versioned trash entries.
    m_store.write([](SqlSession &s) {
        // SQLite has no IF NOT EXISTS for ADD COLUMN, hence the look at the table first. Entries
        // already there get a NULL version, which trash() reports as empty.
        if (!s.row(QStringLiteral("SELECT 1 FROM pragma_table_info('library_trash') WHERE name = 'version'")))
            s.exec(QStringLiteral("ALTER TABLE library_trash ADD COLUMN version TEXT"));
    });
}

QList<LibraryBook> LibraryStore::books(const QString &owner, int limit) const
{
    return m_store.read([&](SqlSession &s) {
        QList<LibraryBook> out;
        // "IS NULL" yields 0 for items with a bookmark and 1 for the rest, so marked items come
        // first. With marks at 100 on "a" and 200 on "b" and none on "c" and "d", the order is b,
        // a, c, d. The limit cuts the list after sorting.
        const auto rows = s.rows(QStringLiteral("SELECT ") + kBookColumns + kBookJoin +
                                     QStringLiteral(" WHERE b.owner = ?"
                                                    " ORDER BY m.created_at IS NULL, m.created_at DESC,"
                                                    " b.file_name LIMIT ?"),
                                 {owner, limit});
        for (const QVariantMap &row : rows)
            out.append(bookFromRow(row));
        return out;
    });
}

std::optional<LibraryBook> LibraryStore::book(const QString &owner, const QString &fileName) const
{
    return m_store.read([&](SqlSession &s) { return findBook(s, owner, fileName); });
}

QList<LibraryHighlight> LibraryStore::highlights(const QString &owner, int limit) const
{
    return m_store.read([&](SqlSession &s) {
        QList<LibraryHighlight> out;
        // rowid settles equal times in favour of the highlight inserted later.
        const auto rows = s.rows(QStringLiteral("SELECT ") + kHighlightColumns +
                                     QStringLiteral(" FROM library_highlights WHERE owner = ?"
                                                    " ORDER BY created_at DESC, rowid DESC LIMIT ?"),
                                 {owner, limit});
        for (const QVariantMap &row : rows)
            out.append(highlightFromRow(row));
        return out;
    });
}

// Gives a time later than any the owner has in the table, even if the clock stands still or goes
// back: with 1500 as the latest, now = 1000 gives 1501 and now = 2000 stays 2000. MAX over no rows
// is NULL, and then now is used. Call it in the transaction that inserts the result, or two
// inserts could get the same time.
qint64 LibraryStore::nextInstant(SqlSession &s, const QString &table, const QString &owner, qint64 now)
{
    // table is one of two constants of this file, never input.
    const auto row = s.row(QStringLiteral("SELECT MAX(created_at) AS latest FROM %1 WHERE owner = ?").arg(table),
                           {owner});
    const QVariant latest = row ? row->value(QStringLiteral("latest")) : QVariant();
    return latest.isNull() ? now : std::max(now, latest.toLongLong() + 1);
}

std::optional<LibraryBookmark> LibraryStore::addBookmark(const QString &owner, const QString &fileName,
                                                         const QString &type, const QString &position,
                                                         qint64 now)
{
    return m_store.write([&](SqlSession &s) -> std::optional<LibraryBookmark> {
        if (!findBook(s, owner, fileName))
            return std::nullopt;
        const LibraryBookmark bookmark{type, position,
                                       nextInstant(s, QStringLiteral("library_bookmarks"), owner, now)};
        // An item has one bookmark, so a second one overwrites the first. Its new createdAt also
        // moves the item to the front of books().
        s.exec(QStringLiteral("INSERT INTO library_bookmarks (owner, file_name, type, position, created_at)"
                              " VALUES (?, ?, ?, ?, ?) ON CONFLICT (owner, file_name) DO UPDATE SET"
                              " type = excluded.type, position = excluded.position,"
                              " created_at = excluded.created_at"),
               {owner, fileName, type, position, bookmark.createdAt});
        return bookmark;
    });
}

std::optional<LibraryHighlight> LibraryStore::addHighlight(const QString &owner, LibraryHighlight highlight,
                                                           qint64 now)
{
    return m_store.write([&](SqlSession &s) -> std::optional<LibraryHighlight> {
        // Makes it harmless to send the same highlight twice: the second call gets the stored row
        // back, with its first createdAt, even if the other fields differ now. Ids are unique
        // across owners, so the query leaves the owner out and the comparison afterwards keeps
        // another owner's highlight from being returned.
        if (!highlight.highlightId.isEmpty()) {
            const auto row = s.row(QStringLiteral("SELECT ") + kHighlightColumns +
                                       QStringLiteral(", owner FROM library_highlights WHERE highlight_id = ?"),
                                   {highlight.highlightId});
            if (row)
                return row->value(QStringLiteral("owner")).toString() == owner ? std::optional(highlightFromRow(*row))
                                                                                 : std::nullopt;
        }
        if (!findBook(s, owner, highlight.fileName))
            return std::nullopt;
        // Only a highlight without an id gets one here; an id from the client that matched no row
        // above is stored as given.
        if (highlight.highlightId.isEmpty())
            highlight.highlightId = RandomText::uuid();
        highlight.createdAt = nextInstant(s, QStringLiteral("library_highlights"), owner, now);
        s.exec(QStringLiteral("INSERT INTO library_highlights (highlight_id, owner, file_name, author, title,"
                              " position, text, type, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               {highlight.highlightId, owner, highlight.fileName, highlight.author, highlight.title,
                highlight.position, highlight.text, highlight.type, highlight.createdAt});
        return highlight;
    });
}

// The owner is part of the condition, so the id of another owner's highlight deletes nothing and
// gives false, just like an unknown id.
bool LibraryStore::removeHighlight(const QString &owner, const QString &highlightId)
{
    return m_store.write([&](SqlSession &s) {
        return s.exec(QStringLiteral("DELETE FROM library_highlights WHERE owner = ? AND highlight_id = ?"),
                      {owner, highlightId}) > 0;
    });
}

// Sums the rows anew instead of adding or subtracting a difference, so an earlier error cannot
// carry over. It must run after the item rows have changed. SUM over no rows is NULL, which
// COALESCE makes 0: removing the last item leaves the owner's row in place with 0 bytes.
qint64 LibraryStore::updateUsage(SqlSession &s, const QString &owner)
{
    const auto row = s.row(QStringLiteral("SELECT COALESCE(SUM(book_size + transcript_size), 0) AS used"
                                          " FROM library_books WHERE owner = ?"),
                           {owner});
    const qint64 used = row ? row->value(QStringLiteral("used")).toLongLong() : 0;
    s.exec(QStringLiteral("INSERT INTO library_usage (owner, used_bytes) VALUES (?, ?)"
                          " ON CONFLICT (owner) DO UPDATE SET used_bytes = excluded.used_bytes"),
           {owner, used});
    return used;
}

// Works on a copy of the item whose sizes, and cover key if need be, are corrected from what the
// bucket holds; sizes set by the caller are ignored. A nullopt is returned before anything is
// written.
std::optional<LibraryStore::Change> LibraryStore::saveBook(const QString &owner, const LibraryBook &book, qint64 now)
{
    return m_store.write([&](SqlSession &s) -> std::optional<Change> {
        const auto file = ObjectStore::storedIn(s, book.bookKey);
        if (!file)
            return std::nullopt;
        LibraryBook saved = book;
        saved.bookSize = file->size;
        if (!saved.coverKey.isEmpty() && !ObjectStore::storedIn(s, saved.coverKey))
            saved.coverKey.clear();
        if (!saved.transcriptKey.isEmpty()) {
            // The key stays even without an object: a transcript job writes it later. One
            // made here is not the owner's upload and is not counted, like a cover.
            const auto transcript = ObjectStore::storedIn(s, saved.transcriptKey);
            saved.transcriptSize =
                transcript && !TranscriptJobs::isMade(transcript->metadata) ? transcript->size : 0;
        }
        Change change;
        // Read before the upsert below, which overwrites the keys needed to find the objects left
        // behind.
        change.previous = findBook(s, owner, saved.fileName);
        if (change.previous) {
            // Only what the new item no longer uses is trashed: going from book "a" with cover "c"
            // to book "b" with cover "c" trashes "a" alone. Saving again under the same keys
            // trashes nothing.
            QStringList unused = objectKeys(*change.previous);
            for (const QString &key : objectKeys(saved))
                unused.removeAll(key);
            toTrash(s, unused);
        }
        // Updates the row in place on a conflict. Deleting and inserting it again would set off ON
        // DELETE CASCADE and lose the bookmark and highlights. created_at is not in the update
        // list, so a replaced item keeps its first one.
        s.exec(QStringLiteral("INSERT INTO library_books (owner, file_name, type, title, author, publisher,"
                              " book_key, book_size, cover_key, transcript_key, transcript_size, created_at,"
                              " updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                              " ON CONFLICT (owner, file_name) DO UPDATE SET type = excluded.type,"
                              " title = excluded.title, author = excluded.author,"
                              " publisher = excluded.publisher, book_key = excluded.book_key,"
                              " book_size = excluded.book_size, cover_key = excluded.cover_key,"
                              " transcript_key = excluded.transcript_key,"
                              " transcript_size = excluded.transcript_size, updated_at = excluded.updated_at"),
               {owner, saved.fileName, saved.type, saved.title, saved.author, nullable(saved.publisher),
                saved.bookKey, saved.bookSize, nullable(saved.coverKey), nullable(saved.transcriptKey),
                saved.transcriptSize, now, now});
        change.usedBytes = updateUsage(s, owner);
        return change;
    });
}

// The item is read first because its keys are gone once the row is deleted, and the caller gets it
// back in Change::previous.
std::optional<LibraryStore::Change> LibraryStore::removeBook(const QString &owner, const QString &fileName)
{
    return m_store.write([&](SqlSession &s) -> std::optional<Change> {
        Change change;
        change.previous = findBook(s, owner, fileName);
        if (!change.previous)
            return std::nullopt;
        // Rows that refer to the item go before the item itself, so the foreign keys hold at each
        // step and the removal does not depend on the cascade.
        s.exec(QStringLiteral("DELETE FROM library_highlights WHERE owner = ? AND file_name = ?"), {owner, fileName});
        s.exec(QStringLiteral("DELETE FROM library_bookmarks WHERE owner = ? AND file_name = ?"), {owner, fileName});
        s.exec(QStringLiteral("DELETE FROM library_books WHERE owner = ? AND file_name = ?"), {owner, fileName});
        toTrash(s, objectKeys(*change.previous));
        change.usedBytes = updateUsage(s, owner);
        return change;
    });
}

// A write although it returns a list, because entries whose key is in use again are deleted first.
// The entries returned stay in the table until takeFromTrash() settles them, so an interrupted
// clean-up finds them again.
QList<LibraryStore::Trashed> LibraryStore::trash()
{
    return m_store.write([&](SqlSession &s) {
        s.exec(QStringLiteral("DELETE FROM library_trash WHERE key IN (") + kReferencedKeys + u')');
        QList<Trashed> out;
        for (const QVariantMap &row : s.rows(QStringLiteral("SELECT key, version FROM library_trash ORDER BY key")))
            out.append({row.value(QStringLiteral("key")).toString(), row.value(QStringLiteral("version")).toString()});
        return out;
    });
}

// Does not check whether an item uses the keys; trash() and takeFromTrash() do that before an
// object goes.
void LibraryStore::trashKeys(const QStringList &keys)
{
    m_store.write([&](SqlSession &s) { toTrash(s, keys); });
}

// Looks for references again because an item may have taken the key since trash() listed it. Using
// the session of the removal ties that answer to the deletion of the object. The result depends on
// the references alone, not on whether an entry was found.
bool LibraryStore::takeFromTrash(SqlSession &s, const Trashed &trashed)
{
    // A newer version trashed since stays in the trash for its own turn.
    s.exec(QStringLiteral("DELETE FROM library_trash WHERE key = ? AND COALESCE(version, '') = ?"),
           {trashed.key, trashed.version});
    return !s.row(QStringLiteral("SELECT 1 FROM (") + kReferencedKeys + QStringLiteral(") WHERE book_key = ?"),
                  {trashed.key});
}

// Owners whose items are all gone are included with 0, so a caller can reset a total published
// earlier. The order is not defined.
QList<std::pair<QString, qint64>> LibraryStore::usage() const
{
    return m_store.read([&](SqlSession &s) {
        QList<std::pair<QString, qint64>> out;
        for (const QVariantMap &row : s.rows(QStringLiteral("SELECT owner, used_bytes FROM library_usage")))
            out.append({row.value(QStringLiteral("owner")).toString(),
                        row.value(QStringLiteral("used_bytes")).toLongLong()});
        return out;
    });
}
