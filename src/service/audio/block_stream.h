#pragma once

#include "range_fetcher.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// The bytes of one streamed object as mpv reads them: blocks of a fixed size, fetched
// through a RangeFetcher and kept in a small cache (least recently used dropped first).
//
// How the threads meet. mpv calls open/read/size from its own demuxer thread, where
// blocking is allowed. The RangeFetcher, the identity service that supplies the
// credentials and the HttpClient that sends the GET all belong to the owner thread (the
// UI thread, whose event loop runs them). So a read that misses the cache does not touch
// any of them: it posts the fetch to the owner thread's event loop (a queued call on
// `context`, an object living there) and waits on a condition variable. The fetch runs
// there as an ordinary coroutine and hands the bytes (or the error) back under the
// mutex. The owner thread never waits for mpv's thread: the player only ever calls mpv
// asynchronously, so a read blocked on a fetch cannot deadlock it. cancel() wakes every
// waiting read with a failure; the player calls it before it destroys mpv.
class BlockStream : public std::enable_shared_from_this<BlockStream>
{
public:
    struct Options
    {
        qint64 blockSize = 256 * 1024;
        int maxBlocks = 32;        // about 8 MiB per stream
        int waitTimeoutMs = 90000; // a read fails when no answer came in this time
    };
    // Called on the owner thread with the error of every read that failed (not after cancel()).
    using ErrorHandler = std::function<void(const QString &error)>;

    BlockStream(std::shared_ptr<RangeFetcher> fetcher, std::shared_ptr<QObject> context, Options options,
                ErrorHandler onError);

    // mpv's thread. Reads the first block to learn the size; false (and the reason) when
    // the object cannot be read.
    bool open(QString *error);
    // The object's size, or -1 when the server did not tell it.
    qint64 size() const;
    // Up to `length` bytes at `offset`: the number read, 0 at the end, -1 on failure.
    qint64 read(qint64 offset, char *buffer, qint64 length);

    // Any thread: waiting and later reads fail at once.
    void cancel();

    // For tests and diagnostics.
    int fetchCount() const;

private:
    struct Pending
    {
        bool done = false;
        std::shared_ptr<const QByteArray> bytes;
        QString error;
    };
    struct Cached
    {
        std::shared_ptr<const QByteArray> bytes;
        quint64 lastUse = 0;
    };

    std::shared_ptr<const QByteArray> waitForBlock(qint64 index, QString *error);
    std::shared_ptr<Pending> requestLocked(qint64 index);
    void prefetchLocked(qint64 index);
    void finish(qint64 index, const RangeAnswer &answer);
    void reportFailure(const QString &error);
    static QCoro::Task<> runFetch(std::shared_ptr<BlockStream> self, qint64 index);

    const std::shared_ptr<RangeFetcher> m_fetcher;
    const std::shared_ptr<QObject> m_context;
    const Options m_options;
    const ErrorHandler m_onError;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QHash<qint64, Cached> m_blocks;
    QHash<qint64, std::shared_ptr<Pending>> m_pending;
    quint64 m_useCounter = 0;
    qint64 m_size = -1;
    bool m_cancelled = false;
    std::atomic<int> m_fetches{0};
};
