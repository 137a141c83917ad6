#pragma once

#include "block_stream.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

struct mpv_handle;

// The "korvel://" protocol of one mpv instance: each streamed source is registered under
// a URI of its own, and mpv's open/read/seek/size/close/cancel callbacks (on mpv's
// thread) are served by a BlockStream per opened stream. The protocol outlives the
// player's use of it: shutdown() closes every stream, and the registry must stay alive
// until mpv_terminate_destroy() has returned.
class MpvStreamProtocol
{
public:
    static constexpr const char *kScheme = "korvel";

    // Registers the protocol with mpv; false when mpv refused it.
    bool install(mpv_handle *handle);

    // Owner thread (the fetcher's): a URI under which mpv reads the fetcher's object.
    QString add(std::shared_ptr<RangeFetcher> fetcher, BlockStream::Options options,
                BlockStream::ErrorHandler onError);
    // Any thread: every open stream fails from now on, and no new one opens.
    void shutdown();

private:
    struct Source
    {
        QString uri;
        std::shared_ptr<RangeFetcher> fetcher;
        BlockStream::Options options;
        BlockStream::ErrorHandler onError;
        std::shared_ptr<QObject> context;
        std::vector<std::weak_ptr<BlockStream>> streams;
    };

    static int open(void *userData, char *uri, struct mpv_stream_cb_info *info);
    std::shared_ptr<BlockStream> makeStream(const QString &uri);

    mutable std::mutex m_mutex;
    QList<Source> m_sources;
    int m_next = 0;
    bool m_shutDown = false;
};
