#pragma once

#include "cache_index.h"
#include "core/shared_task.h"
#include "file_service.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

class Clock;
class DownloadSlots;

struct CacheConfig
{
    QString name = QStringLiteral("s3CacheManager");
    QString rootDirectory;                    // empty: the platform's cache location
    qint64 stalePeriodMs = 30LL * 24 * 3600 * 1000; // unused this long: removed at the next clean-up
    int maxObjects = 200;
    int maxConcurrentDownloads = 10;
};

// The local file cache of library objects (books, documents, transcripts, covers), keyed
// by object key: files under <root>/<name>/ named from a hash of the key, the index in
// <root>/<name>.json; the folders owner-only (0700), the files owner read/write (0600). A copy is served from disk while it is valid (by the answer's
// caching headers); otherwise it is downloaded again through the file service, into a
// temporary file that joins the cache only once complete. One download per key at a
// time, shared by every caller; at most maxConcurrentDownloads at once, the rest queue.
class S3CacheManager : public QObject
{
    Q_OBJECT

public:

    S3CacheManager(CacheConfig config, std::shared_ptr<FileService> fileService, std::shared_ptr<Clock> clock);
    ~S3CacheManager() override;

    // The local file holding the object. A copy past its validity is downloaded again, but
    // served as it is when the network cannot be reached. Throws the download's error (the
    // cache keeps what it had): NotOnThisComputer when there was no network and no copy.
    QCoro::Task<QString> getSingleFile(QString url, QString key);
    // A valid cached copy, without any network; counts as a use.
    std::optional<QString> cachedFile(const QString &key);
    // Any copy of the object on disk, valid or not (an item available offline).
    std::optional<QString> keptFile(const QString &key);
    // Drops the object's entry and file; a download of the key already running then
    // fails instead of entering the cache.
    void removeFile(const QString &key);
    // Marks a cached object as kept on the reader's word (or no longer): a kept object is
    // never cleaned up for age or number. Nothing happens for an object not cached.
    void setKept(const QString &key, bool kept);
    bool isKept(const QString &key) const;
    // Bytes of every object kept on this computer.
    qint64 keptBytes() const;
    // Removes every object kept; downloads running end without entering the cache.
    void removeAll();
    // Every download running now ends without entering the cache, its waiters told so
    // (a sign-out: what the last user asked for is nobody's now).
    void withdrawAll();

    QString directory() const { return m_directory; }
    QString indexPath() const { return m_indexPath; }
    int objectCount() const { return m_index.size(); }
    int activeDownloads() const;
    int queuedDownloads() const;
    // Writes the index now if it has unsaved changes (otherwise done on the next turn of
    // the event loop).
    void flushIndex();

signals:
    // An object entered or left the cache (its file, not only its entry), or was kept or
    // let go. Not for uses.
    void objectsChanged();

private:
    QCoro::Task<QString> download(QString url, QString key, quint64 id);
    QString store(const QString &key, const QString &url, const QString &partPath, const FileResponse &response);
    void cleanUp();
    void indexChanged();
    qint64 nowMs() const;

    struct PendingDownload
    {
        quint64 id = 0;
        std::shared_ptr<SharedTask<QString>> task;
    };

    CacheConfig m_config;
    std::shared_ptr<FileService> m_fileService;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<DownloadSlots> m_slots;
    QString m_directory;
    QString m_indexPath;
    CacheIndex m_index;
    QHash<QString, PendingDownload> m_downloads;
    QSet<quint64> m_withdrawn; // downloads whose key was removed while they ran
    quint64 m_nextDownloadId = 0;
    QTimer m_saveTimer;
    bool m_dirty = false;
};
