#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class SqlSession;
class Store;

struct LibraryBookmark
{
    QString type; // BookmarkType member name
    QString position;
    qint64 createdAt = 0; // ms since the epoch, UTC
};

struct LibraryBook
{
    QString fileName;
    QString type; // BookType member name
    QString title;
    QString author;
    QString publisher; // empty: none
    QString bookKey;
    qint64 bookSize = 0;
    QString coverKey;      // empty: none
    QString transcriptKey; // empty: none
    qint64 transcriptSize = 0;
    std::optional<LibraryBookmark> bookmark; // the latest one
};

struct LibraryHighlight
{
    QString highlightId;
    QString fileName;
    QString author;
    QString title;
    QString position;
    QString text;
    QString type; // HighlightType member name
    qint64 createdAt = 0;
};

// The users' libraries in the store: items, their latest bookmark, highlights. Every call is
// scoped to one owner (the token's sub) and every change is one transaction.
//
// Besides the rows it keeps, per owner, the bytes their items take (book files and
// transcripts they uploaded; generated covers are not counted), which the caller copies to
// custom:storage_used_bytes, and a list of objects no item refers to any more, which the
// caller removes from the bucket after the change is committed (and again at start-up, in
// case a kill came in between). The trash names each object with the version it had when
// it was trashed: content uploaded again under that key afterwards is not trash.
class LibraryStore
{
public:
    explicit LibraryStore(Store &store);

    QList<LibraryBook> books(const QString &owner, int limit) const; // latest bookmark first
    std::optional<LibraryBook> book(const QString &owner, const QString &fileName) const;
    QList<LibraryHighlight> highlights(const QString &owner, int limit) const; // newest first

    // createdAt is the later of now and just after the owner's previous bookmark, so the
    // order of the owner's bookmarks is never ambiguous. nullopt: no such item.
    std::optional<LibraryBookmark> addBookmark(const QString &owner, const QString &fileName,
                                               const QString &type, const QString &position, qint64 now);
    // Gives the highlight a createdAt (as for bookmarks) and a new id, or keeps the one it
    // has (the client's): when the owner already has a highlight of that id, that one is
    // answered and nothing is stored. nullopt: no such item, or the id is another owner's.
    std::optional<LibraryHighlight> addHighlight(const QString &owner, LibraryHighlight highlight, qint64 now);
    bool removeHighlight(const QString &owner, const QString &highlightId);

    struct Change
    {
        std::optional<LibraryBook> previous; // the item replaced or removed
        qint64 usedBytes = 0;                // the owner's total after the change
    };
    // Adds the item or replaces the one of the same file name (keeping its bookmark and
    // highlights); objects of the old item the new one does not use go to the trash. In the
    // same transaction the item's objects are looked up in the bucket: its sizes are theirs
    // (a transcript made by korvel-local counts 0), a cover that is gone is left out (a
    // transcript key stays: its job writes it later), and when the book file itself is gone
    // (deleted meanwhile) nothing is saved and the result is nullopt.
    std::optional<Change> saveBook(const QString &owner, const LibraryBook &book, qint64 now);
    // Removes the item, its bookmark and highlights; its objects go to the trash. nullopt:
    // no such item.
    std::optional<Change> removeBook(const QString &owner, const QString &fileName);

    struct Trashed
    {
        QString key;
        QString version; // empty: trashed by an older server, whatever version is there
    };
    // Trashed objects no item refers to (those an item uses again are dropped from the trash).
    QList<Trashed> trash();
    // Puts the objects at these keys, as they are now, in the trash.
    void trashKeys(const QStringList &keys);
    // Inside the transaction that removes the object (ObjectStore::removeVersion): settles
    // the trash entry and tells whether the object may go (no item refers to its key).
    static bool takeFromTrash(SqlSession &s, const Trashed &trashed);

    // Owner -> bytes, for every owner that ever had an item.
    QList<std::pair<QString, qint64>> usage() const;

private:
    static qint64 updateUsage(SqlSession &s, const QString &owner);
    static qint64 nextInstant(SqlSession &s, const QString &table, const QString &owner, qint64 now);

    Store &m_store;
};
