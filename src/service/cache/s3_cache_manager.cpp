/*
 * Serves objects from a local folder and downloads them when no valid copy exists. A request tries
 * the index first, then joins the running download for its key or starts one, which waits for a
 * slot, fetches into a part file and is renamed into place by store. Downloads carry an id, so one
 * whose key was removed meanwhile can be told from its successor. Index changes only set a dirty
 * flag and start a timer that writes them later. Coroutines here can outlive the manager, so they
 * check a QPointer after each wait.
 */
#include "s3_cache_manager.h"

#include "cache_validity.h"
#include "core/clock.h"
#include "core/http_client.h"
#include "core/logging.h"
#include "core/private_files.h"
#include "download_slots.h"
#include "s3_file_service.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <filesystem>

namespace {

QString rootOf(const CacheConfig &config)
{
    if (!config.rootDirectory.isEmpty())
        return config.rootDirectory;
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

bool replaceFile(const QString &from, const QString &to)
{
    // Replaces an existing target, where QFile::rename would refuse, so a newer download can take
    // the place of the old copy. The error_code form reports failure without throwing.
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()),
                            error);
    return !error;
}

} // namespace

// The initialisers build on each other: the paths need m_config and m_index needs both paths, so
// the members must stay declared in this order.
S3CacheManager::S3CacheManager(CacheConfig config, std::shared_ptr<FileService> fileService,
                               std::shared_ptr<Clock> clock)
    : m_config(std::move(config)), m_fileService(std::move(fileService)), m_clock(std::move(clock)),
      m_slots(std::make_shared<DownloadSlots>(m_config.maxConcurrentDownloads)),
      m_directory(QDir(rootOf(m_config)).filePath(m_config.name)),
      m_indexPath(QDir(rootOf(m_config)).filePath(m_config.name + QStringLiteral(".json"))),
      m_index(m_indexPath, m_directory)
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(0);
    connect(&m_saveTimer, &QTimer::timeout, this, &S3CacheManager::flushIndex);
    // The user's books, transcripts and covers: the root and the object folder are the
    // owner's alone, whatever the umask or an older version made them.
    if (!PrivateFiles::makeFolder(rootOf(m_config), true) || !PrivateFiles::makeFolder(m_directory, true))
        qCWarning(lcCache) << "The cache folder could not be made owner-only:" << m_directory;
    m_index.load();
    cleanUp();
    // Writes at once what the clean-up removed, instead of waiting for the event loop; does
    // nothing when the index is unchanged.
    flushIndex();
}

S3CacheManager::~S3CacheManager()
{
    flushIndex();
}

int S3CacheManager::activeDownloads() const
{
    return m_slots->active();
}

int S3CacheManager::queuedDownloads() const
{
    return m_slots->waiting();
}

qint64 S3CacheManager::nowMs() const
{
    return m_clock->now().toMSecsSinceEpoch();
}

void S3CacheManager::indexChanged()
{
    m_dirty = true;
    // Many changes in one turn of the event loop lead to a single write.
    if (!m_saveTimer.isActive())
        m_saveTimer.start();
}

void S3CacheManager::flushIndex()
{
    if (!m_dirty)
        return;
    // A failed save leaves the flag set, so the next change, an explicit flush or the destructor
    // tries again.
    m_dirty = !m_index.save();
}

std::optional<QString> S3CacheManager::cachedFile(const QString &key)
{
    const CacheEntry *entry = m_index.find(key);
    if (!entry)
        return std::nullopt;
    const QString path = m_index.filePath(*entry);
    // The file may have been deleted behind the index's back; the entry is then dropped so that
    // the object is downloaded again.
    if (!QFile::exists(path)) {
        m_index.remove(key);
        indexChanged();
        return std::nullopt;
    }
    const qint64 now = nowMs();
    // An expired entry stays in the index, because keptFile still serves it when the network is
    // down. With <= an answer marked no-store, valid until the moment it was stored, is already
    // expired.
    if (entry->validTillMs <= now)
        return std::nullopt;
    m_index.touch(key, now);
    indexChanged();
    return path;
}

void S3CacheManager::removeFile(const QString &key)
{
    if (const auto running = m_downloads.constFind(key); running != m_downloads.cend()) {
        // The transfer itself is not stopped: download looks for this mark once it has its slot
        // and again after the fetch, then gives up. The id is noted before the erase, which
        // invalidates the iterator.
        m_withdrawn.insert(running->id);
        m_downloads.erase(running); // a later request downloads afresh
    }
    if (!m_index.find(key))
        return;
    m_index.remove(key);
    indexChanged();
    emit objectsChanged();
}

void S3CacheManager::setKept(const QString &key, bool kept)
{
    if (const CacheEntry *entry = m_index.find(key); entry && entry->kept != kept) {
        CacheEntry changed = *entry;
        changed.kept = kept;
        m_index.put(changed);
        indexChanged();
        emit objectsChanged();
    }
}

bool S3CacheManager::isKept(const QString &key) const
{
    const CacheEntry *entry = m_index.find(key);
    return entry && entry->kept;
}

qint64 S3CacheManager::keptBytes() const
{
    qint64 bytes = 0;
    // Adds the lengths recorded in the index for every entry, whether or not its kept flag is set;
    // the disk is not read.
    for (const CacheEntry &entry : m_index.entries())
        bytes += entry.length;
    return bytes;
}

void S3CacheManager::removeAll()
{
    // Comes first so that downloads still running cannot put their objects back after the index is
    // emptied.
    withdrawAll();
    for (const CacheEntry &entry : m_index.entries())
        m_index.remove(entry.key);
    indexChanged();
    emit objectsChanged();
}

void S3CacheManager::withdrawAll()
{
    for (const PendingDownload &running : std::as_const(m_downloads))
        m_withdrawn.insert(running.id);
    // Waiting callers hold their own pointer to the task, so they still get its outcome; new
    // requests start afresh.
    m_downloads.clear();
}

QCoro::Task<QString> S3CacheManager::getSingleFile(QString url, QString key)
{
    if (const auto path = cachedFile(key))
        co_return *path;

    auto pending = m_downloads.value(key).task;
    if (!pending) {
        const quint64 id = ++m_nextDownloadId;
        pending = std::make_shared<SharedTask<QString>>(download(url, key, id));
        // A download that ended before it could wait for anything is not shared.
        if (!pending->isDone())
            m_downloads.insert(key, PendingDownload{id, pending});
    }
    QPointer<S3CacheManager> self(this);
    std::optional<QString> downloaded;
    try {
        downloaded = co_await pending->result();
    } catch (const FileDownloadError &e) {
        // Withdrawn downloads and error answers pass through here too; only a missing connection
        // may be answered with an outdated copy.
        if (!e.isUnreachable())
            throw; // the bucket answered (the object gone, not the user's) or the disk failed
        qCInfo(lcCache) << "Object" << key << "not reachable:" << e.what();
    }
    if (downloaded)
        co_return *downloaded;
    if (const auto kept = self ? self->keptFile(key) : std::nullopt)
        co_return *kept;
    throw NotOnThisComputer();
}

std::optional<QString> S3CacheManager::keptFile(const QString &key)
{
    const CacheEntry *entry = m_index.find(key);
    if (!entry)
        return std::nullopt;
    const QString path = m_index.filePath(*entry);
    if (!QFile::exists(path))
        return std::nullopt;
    return path;
}

QCoro::Task<QString> S3CacheManager::download(QString url, QString key, quint64 id)
{
    QPointer<S3CacheManager> self(this);
    const auto downloadSlots = m_slots;
    const auto fileService = m_fileService;
    // The random name keeps two downloads of one key apart, which happens when the key is removed
    // and requested again while the first still runs.
    const QString partPath = m_directory + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128) +
                             QStringLiteral(".part");
    // However this ends, the key is free for a new download afterwards.
    struct Forget
    {
        QPointer<S3CacheManager> cache;
        QString key;
        quint64 id;
        ~Forget()
        {
            if (!cache)
                return;
            cache->m_withdrawn.remove(id);
            // The key may belong to a newer download by now: if 7 was withdrawn and 8 started, the
            // end of 7 must leave the entry of 8. Ids start at 1, so the default 0 of a missing
            // entry never matches.
            if (cache->m_downloads.value(key).id == id)
                cache->m_downloads.remove(key);
        }
    } forget{self, key, id};

    auto slot = downloadSlots->acquire(); // named: GCC 12 loses co_await temporaries
    co_await slot;
    // Created only after the wait, so that a slot is given back only once it was really taken.
    SlotRelease release(downloadSlots);
    if (!self)
        throw FileDownloadError(QStringLiteral("the cache was closed"));
    if (self->m_withdrawn.contains(id))
        throw DownloadWithdrawn();

    QFile part(partPath);
    if (!part.open(QIODevice::WriteOnly | QIODevice::NewOnly, PrivateFiles::kFile))
        throw FileDownloadError(QStringLiteral("cannot write into the cache: ") + part.errorString());
    FileResponse response;
    std::exception_ptr failure;
    const RequestHeaders noHeaders;
    try {
        response = co_await fileService->get(url, noHeaders, &part);
    } catch (...) {
        failure = std::current_exception();
    }
    // Writes out what QFile still buffers before the file is renamed or removed.
    part.close();
    if (failure || !self || self->m_withdrawn.contains(id)) {
        QFile::remove(partPath);
        if (failure)
            std::rethrow_exception(failure);
        if (self)
            throw DownloadWithdrawn();
        throw FileDownloadError(QStringLiteral("the cache was closed"));
    }
    // Nothing suspends between the withdrawn check above and store's index update, so a removal on
    // this thread cannot slip in between.
    co_return self->store(key, url, partPath, response);
}

QString S3CacheManager::store(const QString &key, const QString &url, const QString &partPath,
                              const FileResponse &response)
{
    CacheEntry entry;
    entry.key = key;
    entry.url = url;
    entry.fileName = CacheIndex::fileNameFor(key);
    const QDateTime now = m_clock->now();
    entry.validTillMs = CacheValidity::validUntil(response.header("Cache-Control"), response.header("Expires"), now,
                                                  m_config.stalePeriodMs)
                            .toMSecsSinceEpoch();
    entry.touchedMs = now.toMSecsSinceEpoch();
    entry.length = response.bytes;
    if (const CacheEntry *before = m_index.find(key))
        entry.kept = before->kept; // a newer copy of a kept object stays kept
    const QString path = m_index.filePath(entry);
    // The index is touched only after the move worked; on failure the earlier entry stays as it
    // was.
    if (!replaceFile(partPath, path)) {
        QFile::remove(partPath);
        throw FileDownloadError(QStringLiteral("cannot move the download into the cache"));
    }
    m_index.put(entry);
    cleanUp();
    indexChanged();
    emit objectsChanged();
    return path;
}

void S3CacheManager::cleanUp()
{
    const qint64 staleBefore = nowMs() - m_config.stalePeriodMs;
    QList<CacheEntry> entries = m_index.entries();
    bool changed = false;
    for (const CacheEntry &entry : std::as_const(entries)) {
        if (entry.touchedMs < staleBefore && !entry.kept) {
            m_index.remove(entry.key);
            changed = true;
        }
    }
    entries = m_index.entries();
    entries.removeIf([](const CacheEntry &entry) { return entry.kept; });
    // Kept objects count towards the limit but are not candidates. With 203 objects, a limit of
    // 200 and 13 not kept, the 3 longest unused of those 13 go.
    const qsizetype tooMany = m_index.size() - m_config.maxObjects;
    if (tooMany > 0 && !entries.isEmpty()) {
        std::sort(entries.begin(), entries.end(),
                  [](const CacheEntry &a, const CacheEntry &b) { return a.touchedMs < b.touchedMs; });
        for (qsizetype i = 0; i < entries.size() && i < tooMany; ++i)
            m_index.remove(entries.at(i).key);
        changed = true;
    }
    if (changed)
        indexChanged();
}
