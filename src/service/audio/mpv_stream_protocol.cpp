/*
 * Lets mpv read registered sources through BlockStreams. add() files a source under a new URI;
 * when mpv opens it, open() has makeStream() find the source and build a stream, then gives mpv a
 * cookie and the callbacks that work on it. The mutex guards the source list and the shutdown
 * flag, while each read position belongs to its own cookie.
 */
#include "mpv_stream_protocol.h"

#include "audio_logging.h"

#include <mpv/client.h>
#include <mpv/stream_cb.h>

namespace {

// One stream mpv opened: the shared blocks and this stream's read position.
struct Cookie
{
    std::shared_ptr<BlockStream> stream;
    qint64 position = 0;
};

// One call asks for at most 1 GiB (1u << 30); mpv accepts short reads. Zero or a negative count
// goes back unchanged and leaves the position alone.
int64_t readFn(void *cookie, char *buffer, uint64_t length)
{
    auto *c = static_cast<Cookie *>(cookie);
    const qint64 count = c->stream->read(c->position, buffer, qint64(std::min<uint64_t>(length, 1u << 30)));
    if (count > 0)
        c->position += count;
    return count;
}

// Only moves the position; the next read uses it. An offset equal to the size is allowed, and a
// negative size means unknown, which lifts the upper bound.
int64_t seekFn(void *cookie, int64_t offset)
{
    auto *c = static_cast<Cookie *>(cookie);
    const qint64 size = c->stream->size();
    if (offset < 0 || (size >= 0 && offset > size))
        return MPV_ERROR_GENERIC;
    c->position = offset;
    return offset;
}

int64_t sizeFn(void *cookie)
{
    const qint64 size = static_cast<Cookie *>(cookie)->stream->size();
    return size >= 0 ? size : MPV_ERROR_UNSUPPORTED;
}

void closeFn(void *cookie)
{
    delete static_cast<Cookie *>(cookie);
}

void cancelFn(void *cookie)
{
    static_cast<Cookie *>(cookie)->stream->cancel();
}

} // namespace

bool MpvStreamProtocol::install(mpv_handle *handle)
{
    return mpv_stream_cb_add_ro(handle, kScheme, this, &MpvStreamProtocol::open) >= 0;
}

QString MpvStreamProtocol::add(std::shared_ptr<RangeFetcher> fetcher, BlockStream::Options options,
                               BlockStream::ErrorHandler onError)
{
    // Made here, on the owner thread, so that the fetches posted to it run there; released
    // there too, whichever thread drops the last stream.
    std::shared_ptr<QObject> context(new QObject, [](QObject *object) { object->deleteLater(); });
    std::lock_guard lock(m_mutex);
    const QString uri = QStringLiteral("%1://stream/%2").arg(QLatin1String(kScheme)).arg(++m_next);
    m_sources.append(Source{uri, std::move(fetcher), options, std::move(onError), std::move(context), {}});
    return uri;
}

void MpvStreamProtocol::shutdown()
{
    // makeStream() takes the same lock, so a stream is either listed here and cancelled, or
    // refused by the flag.
    std::lock_guard lock(m_mutex);
    m_shutDown = true;
    for (const Source &source : m_sources) {
        for (const auto &weak : source.streams) {
            if (const auto stream = weak.lock())
                stream->cancel();
        }
    }
}

std::shared_ptr<BlockStream> MpvStreamProtocol::makeStream(const QString &uri)
{
    std::lock_guard lock(m_mutex);
    if (m_shutDown)
        return nullptr;
    for (Source &source : m_sources) {
        if (source.uri == uri) {
            auto stream = std::make_shared<BlockStream>(source.fetcher, source.context, source.options, source.onError);
            std::erase_if(source.streams, [](const auto &weak) { return weak.expired(); });
            // Held weakly: the cookie owns the stream, and closeFn() lets it go.
            source.streams.push_back(stream);
            return stream;
        }
    }
    return nullptr;
}

int MpvStreamProtocol::open(void *userData, char *uri, mpv_stream_cb_info *info)
{
    auto *protocol = static_cast<MpvStreamProtocol *>(userData);
    std::shared_ptr<BlockStream> stream = protocol->makeStream(QString::fromUtf8(uri));
    if (!stream)
        return MPV_ERROR_LOADING_FAILED;
    QString error;
    // Runs without the registry's lock, so shutdown() can still get in and cancel a stream that is
    // being opened.
    if (!stream->open(&error))
        return MPV_ERROR_LOADING_FAILED;
    // Allocated after the last failure return; from here closeFn() frees it.
    info->cookie = new Cookie{std::move(stream), 0};
    info->read_fn = readFn;
    info->seek_fn = seekFn;
    info->size_fn = sizeFn;
    info->close_fn = closeFn;
    info->cancel_fn = cancelFn;
    return 0;
}
