#pragma once

#include <QHash>
#include <QList>
#include <QString>

// One cached object.
struct CacheEntry
{
    QString key;        // the object key, the cache key
    QString url;        // where it was downloaded from
    QString fileName;   // derived from the key, never the key itself
    qint64 validTillMs = 0;
    qint64 touchedMs = 0; // last download or use
    qint64 length = 0;
    bool kept = false; // kept on this computer on the reader's word: never cleaned up
};

// The cache's index, a JSON file beside its directory. Reading it never fails: a
// missing or unreadable index starts empty, and the directory is made to agree with it.
class CacheIndex
{
public:
    CacheIndex(QString indexPath, QString directory);

    // Reads the index, drops entries whose file is gone and deletes files that no entry
    // names (broken downloads, or everything when the index could not be read).
    void load();
    // Written to a temporary file and renamed over the index. False when that failed.
    bool save() const;

    const CacheEntry *find(const QString &key) const;
    void put(CacheEntry entry);
    // Removes the entry and its file.
    void remove(const QString &key);
    void touch(const QString &key, qint64 whenMs);
    QList<CacheEntry> entries() const { return m_entries.values(); }
    int size() const { return int(m_entries.size()); }

    QString filePath(const CacheEntry &entry) const;
    // A hash of the key, keeping a short alphanumeric extension so readers know the type.
    static QString fileNameFor(const QString &key);

private:
    QString m_indexPath;
    QString m_directory;
    QHash<QString, CacheEntry> m_entries;
};
