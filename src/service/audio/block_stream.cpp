/*
 * Turns reads at arbitrary offsets into fetches of whole blocks. A read maps its offset to a block
 * and takes it from the cache or waits on a Pending entry, which requestLocked creates and finish
 * settles once runFetch has the answer. One mutex guards both maps, the size and the cancelled
 * flag; methods ending in "Locked" expect the caller to hold it.
 */
#include "block_stream.h"

#include "audio_logging.h"

#include <QMetaObject>
#include <chrono>
#include <cstring>

BlockStream::BlockStream(std::shared_ptr<RangeFetcher> fetcher, std::shared_ptr<QObject> context, Options options,
                         ErrorHandler onError)
    : m_fetcher(std::move(fetcher)), m_context(std::move(context)), m_options(options), m_onError(std::move(onError))
{
}

bool BlockStream::open(QString *error)
{
    // The answer for block 0 also brings the total size, and the block stays cached for the first
    // read.
    return waitForBlock(0, error) != nullptr;
}

qint64 BlockStream::size() const
{
    std::lock_guard lock(m_mutex);
    return m_size;
}

int BlockStream::fetchCount() const
{
    return m_fetches.load();
}

qint64 BlockStream::read(qint64 offset, char *buffer, qint64 length)
{
    if (offset < 0 || length <= 0)
        return offset < 0 ? -1 : 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_size >= 0 && offset >= m_size)
            return 0;
    }
    const qint64 index = offset / m_options.blockSize;
    QString error;
    const std::shared_ptr<const QByteArray> block = waitForBlock(index, &error);
    if (!block)
        return -1;
    // With blocks of 262144 bytes, offset 300000 falls in block 1 at 37856, leaving 224288 bytes
    // in a full block. A longer request gets just those: a read never crosses into the next block.
    const qint64 within = offset - index * m_options.blockSize;
    const qint64 available = block->size() - within;
    if (available <= 0)
        return 0; // a short last block: the end
    const qint64 count = std::min(available, length);
    std::memcpy(buffer, block->constData() + within, size_t(count));
    {
        // Reading on: have the next block on its way while this one is consumed.
        std::lock_guard lock(m_mutex);
        prefetchLocked(index + 1);
    }
    return count;
}

void BlockStream::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    m_changed.notify_all();
}

std::shared_ptr<const QByteArray> BlockStream::waitForBlock(qint64 index, QString *error)
{
    std::unique_lock lock(m_mutex);
    if (m_cancelled) {
        *error = QStringLiteral("the stream was closed");
        return nullptr;
    }
    if (auto it = m_blocks.find(index); it != m_blocks.end()) {
        it->lastUse = ++m_useCounter;
        return it->bytes;
    }
    const std::shared_ptr<Pending> pending = requestLocked(index);
    // The wait releases the mutex so that finish can take it. The shared Pending keeps the result
    // readable even after finish has removed it from the map.
    const bool answered = m_changed.wait_for(lock, std::chrono::milliseconds(m_options.waitTimeoutMs),
                                             [&] { return pending->done || m_cancelled; });
    if (m_cancelled) {
        *error = QStringLiteral("the stream was closed");
        return nullptr;
    }
    // After a timeout the entry stays in m_pending: a later read of this block joins the same
    // fetch, and a late answer is still cached.
    if (!answered || !pending->error.isEmpty()) {
        *error = answered ? pending->error : QStringLiteral("no answer from the server in time");
        lock.unlock();
        reportFailure(*error);
        return nullptr;
    }
    return pending->bytes;
}

std::shared_ptr<BlockStream::Pending> BlockStream::requestLocked(qint64 index)
{
    // A read that catches up with its own prefetch shares that fetch instead of sending a second.
    if (auto it = m_pending.find(index); it != m_pending.end())
        return *it;
    auto pending = std::make_shared<Pending>();
    m_pending.insert(index, pending);
    ++m_fetches;
    std::shared_ptr<BlockStream> self = shared_from_this();
    QMetaObject::invokeMethod(
        m_context.get(), [self, index] { runFetch(self, index); }, Qt::QueuedConnection);
    return pending;
}

void BlockStream::prefetchLocked(qint64 index)
{
    if (m_cancelled || m_blocks.contains(index) || m_pending.contains(index))
        return;
    // With a size of 300000, block 2 would start at 524288, past the end, so nothing is fetched.
    // While the size is unknown the fetch goes ahead.
    if (m_size >= 0 && index * m_options.blockSize >= m_size)
        return;
    requestLocked(index);
}

// Static, with the stream passed by value: the coroutine keeps its own reference across the
// suspension, when the lambda that started it may be gone.
QCoro::Task<> BlockStream::runFetch(std::shared_ptr<BlockStream> self, qint64 index)
{
    RangeAnswer answer;
    try {
        answer = co_await self->m_fetcher->fetch(index * self->m_options.blockSize, self->m_options.blockSize);
    } catch (const std::exception &e) {
        // An exception becomes an ordinary error so that finish still runs; otherwise the waiting
        // read would sit out its whole timeout.
        answer.error = QString::fromUtf8(e.what());
    }
    self->finish(index, answer);
}

void BlockStream::finish(qint64 index, const RangeAnswer &answer)
{
    {
        std::lock_guard lock(m_mutex);
        // Taking the entry out also on failure lets the next read of this block ask again. A
        // failed prefetch that no read waits for goes unreported.
        const std::shared_ptr<Pending> pending = m_pending.take(index);
        if (!pending)
            return;
        pending->done = true;
        if (answer.ok()) {
            if (answer.totalSize >= 0)
                m_size = answer.totalSize;
            pending->bytes = std::make_shared<const QByteArray>(answer.bytes);
            m_blocks.insert(index, Cached{pending->bytes, ++m_useCounter});
            // The block just added has the highest use number, so older ones go first. A read
            // still copying from a dropped block holds its own reference to the bytes.
            while (m_blocks.size() > m_options.maxBlocks) {
                auto oldest = m_blocks.begin();
                for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it) {
                    if (it->lastUse < oldest->lastUse)
                        oldest = it;
                }
                m_blocks.erase(oldest);
            }
        } else {
            pending->error = answer.error;
        }
        // Reads of different blocks wait on the same condition, so all are woken and each checks
        // its own entry.
        m_changed.notify_all();
    }
}

void BlockStream::reportFailure(const QString &error)
{
    qCDebug(lcPlayer) << "The stream could not be read:" << error;
    if (!m_onError)
        return;
    // Before mpv hears of the failure: its own events reach the owner thread after this.
    QMetaObject::invokeMethod(
        m_context.get(), [onError = m_onError, error] { onError(error); }, Qt::QueuedConnection);
}
