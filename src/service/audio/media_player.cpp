#include "media_player.h"

#include "audio_logging.h"
#include "mpv_stream_protocol.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include <mpv/client.h>

#include <chrono>
#include <clocale>
#include <condition_variable>
#include <coroutine>
#include <cstring>
#include <mutex>
#include <thread>

Q_LOGGING_CATEGORY(lcPlayer, "korvel.player")

// The wait of one setSource call. It is resumed from the event loop, never inside the
// event that settled it, and never touches the player: the player may be gone by then.
struct PendingLoad
{
    bool done = false;
    QString error;
    std::coroutine_handle<> waiter;

    void settle(const QString &why)
    {
        if (done)
            return;
        done = true;
        error = why;
        if (const auto handle = std::exchange(waiter, {}))
            QTimer::singleShot(0, [handle] { handle.resume(); });
    }
};

namespace {

struct PendingLoadAwaiter
{
    std::shared_ptr<PendingLoad> load;
    bool await_ready() const noexcept { return load->done; }
    void await_suspend(std::coroutine_handle<> handle) { load->waiter = handle; }
    void await_resume() const noexcept {}
};

void setOption(mpv_handle *mpv, const char *name, const QString &value)
{
    if (mpv_set_option_string(mpv, name, value.toUtf8().constData()) < 0)
        qCDebug(lcPlayer) << "mpv refused the option" << name << value;
}

// mpv instances being ended on threads of their own, and the stream registries they
// still use, held here on the owner thread until their mpv has let go of them. Never
// destroyed: registries still held when the process ends are simply left.
struct ClosingPlayers
{
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
    QHash<quint64, std::shared_ptr<MpvStreamProtocol>> registries; // owner thread only
    quint64 next = 0;

    static ClosingPlayers &instance()
    {
        static ClosingPlayers *closing = new ClosingPlayers;
        return *closing;
    }
};

// mpv_terminate_destroy() waits for mpv's threads and its audio output: it runs on a
// thread of its own. The registry is released afterwards on the owner thread, where its
// objects live; the message that says so carries only a number.
void closeInBackground(mpv_handle *mpv, std::shared_ptr<MpvStreamProtocol> protocol)
{
    ClosingPlayers &closing = ClosingPlayers::instance();
    const quint64 id = ++closing.next;
    closing.registries.insert(id, std::move(protocol));
    {
        std::lock_guard lock(closing.mutex);
        ++closing.count;
    }
    QObject *home = QCoreApplication::instance();
    std::thread([mpv, id, home] {
        mpv_terminate_destroy(mpv);
        if (home)
            QMetaObject::invokeMethod(home, [id] { ClosingPlayers::instance().registries.remove(id); },
                                      Qt::QueuedConnection);
        ClosingPlayers &closing = ClosingPlayers::instance();
        std::lock_guard lock(closing.mutex);
        --closing.count;
        closing.ended.notify_all();
    }).detach();
}

} // namespace

bool MediaPlayer::waitForClosedPlayers(int timeoutMs)
{
    ClosingPlayers &closing = ClosingPlayers::instance();
    std::unique_lock lock(closing.mutex);
    return closing.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return closing.count == 0; });
}

MediaPlayer::MediaPlayer(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_protocol(std::make_shared<MpvStreamProtocol>())
{
    m_sampler.setInterval(16);
    m_sampler.setTimerType(Qt::PreciseTimer);
    connect(&m_sampler, &QTimer::timeout, this, &MediaPlayer::sample);

    m_mpv = mpv_create();
    if (!m_mpv) {
        // mpv reads numbers in the C locale and refuses to start in another one.
        const char *numeric = std::setlocale(LC_NUMERIC, nullptr);
        qCCritical(lcPlayer) << "The audio player could not be created; numeric locale:" << (numeric ? numeric : "?");
        return;
    }
    if (!m_options.audioOutput.isEmpty())
        setOption(m_mpv, "ao", m_options.audioOutput);
    const QString readAhead = QString::number(m_options.readAheadSeconds, 'f', 1);
    const std::initializer_list<std::pair<const char *, QString>> settings = {
        {"audio-fallback-to-null", QStringLiteral("yes")}, // no sound device: play on, silently
        {"vid", QStringLiteral("no")},
        {"audio-display", QStringLiteral("no")},
        {"cover-art-auto", QStringLiteral("no")}, // no other files are looked for beside a cached one
        {"sub-auto", QStringLiteral("no")},
        {"audio-file-auto", QStringLiteral("no")},
        {"idle", QStringLiteral("yes")},
        {"pause", QStringLiteral("yes")}, // a loaded source waits for play()
        {"keep-open", QStringLiteral("yes")},
        {"keep-open-pause", QStringLiteral("no")},
        {"audio-pitch-correction", QStringLiteral("yes")},
        {"cache", QStringLiteral("yes")},
        {"cache-secs", readAhead},
        {"demuxer-readahead-secs", readAhead},
        {"demuxer-max-bytes", QStringLiteral("32MiB")},
        {"demuxer-max-back-bytes", QStringLiteral("16MiB")},
        {"terminal", QStringLiteral("no")},
        {"config", QStringLiteral("no")},
        {"input-default-bindings", QStringLiteral("no")},
        {"load-scripts", QStringLiteral("no")},
        {"ytdl", QStringLiteral("no")},
        {"audio-client-name", QStringLiteral("Korvel")},
    };
    for (const auto &[name, value] : settings)
        setOption(m_mpv, name, value);
    if (mpv_initialize(m_mpv) < 0 || !m_protocol->install(m_mpv)) {
        qCCritical(lcPlayer) << "The audio player could not be started";
        mpv_terminate_destroy(m_mpv);
        m_mpv = nullptr;
        return;
    }
    observeProperties();
    mpv_request_log_messages(m_mpv, "warn");
    mpv_set_wakeup_callback(m_mpv, &MediaPlayer::wakeUp, this);
}

MediaPlayer::~MediaPlayer()
{
    // Streams first: a read blocked on this thread must fail before mpv waits for it.
    m_protocol->shutdown();
    if (m_mpv) {
        mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
        closeInBackground(std::exchange(m_mpv, nullptr), m_protocol);
    }
    if (m_pendingLoad)
        m_pendingLoad->settle(QStringLiteral("the player was closed"));
}

void MediaPlayer::wakeUp(void *player)
{
    // Any thread of mpv's: only posts, at most one drain at a time.
    auto *self = static_cast<MediaPlayer *>(player);
    if (!self->m_eventsQueued.exchange(true))
        QMetaObject::invokeMethod(self, &MediaPlayer::processEvents, Qt::QueuedConnection);
}

QCoro::Task<> MediaPlayer::setSource(MediaSource source, MediaDescription description,
                                     std::optional<qint64> initialPositionMs)
{
    auto load = std::make_shared<PendingLoad>();
    if (m_pendingLoad)
        m_pendingLoad->settle(QStringLiteral("another source was chosen"));
    if (!m_mpv)
        load->settle(QStringLiteral("the audio player could not be started"));
    else if (source.isEmpty())
        load->settle(QStringLiteral("no source"));
    if (!load->done) {
        QString url;
        if (source.stream) {
            QPointer<MediaPlayer> self(this);
            url = m_protocol->add(source.stream, m_options.stream, [self](const QString &error) {
                if (self)
                    self->streamFailed(error);
            });
        } else {
            url = QFileInfo(source.filePath).absoluteFilePath();
        }
        m_pendingLoad = load;
        m_loading = true;
        m_fileLoaded = false;
        m_startedEntry = -1;
        m_streamError.clear();
        m_description = std::move(description);
        m_loadingSource = source.name;
        if (!m_loadedSource.isEmpty()) {
            m_loadedSource.clear();
            emit loadedSourceChanged();
        }
        m_seekPending = false;
        m_seekReplied = m_seekSerial;
        m_failed = false;
        m_reportedPosition = std::max<qint64>(0, initialPositionMs.value_or(0));
        setPosition(m_reportedPosition, true);
        // A negative start would count from the end in mpv: it starts at 0 instead.
        const QString start = m_reportedPosition > 0 ? QString::number(m_reportedPosition / 1000.0, 'f', 3)
                                                     : QStringLiteral("none");
        const QByteArray startText = start.toUtf8();
        const QByteArray urlText = url.toUtf8();
        const char *startValue = startText.constData(); // copied by mpv
        mpv_set_property_async(m_mpv, 0, "start", MPV_FORMAT_STRING, &startValue);
        command({"loadfile", urlText.constData(), "replace"});
        updateState();
    }

    PendingLoadAwaiter awaiter{load}; // named: GCC 12 loses temporaries across the suspension
    co_await awaiter;
    if (!load->error.isEmpty())
        throw MediaPlayerError(load->error.toStdString());
}

void MediaPlayer::settleLoad(const QString &error)
{
    m_loading = false;
    if (const auto load = std::exchange(m_pendingLoad, {}))
        load->settle(error);
}

void MediaPlayer::streamFailed(const QString &error)
{
    // mpv takes a failed read for the end of the stream and says no more: the player does,
    // and stays where the stream broke (the end mpv is about to report is not the end).
    const bool repeated = error == m_streamError;
    m_streamError = error;
    if (m_loading || !hasSource())
        return;
    if (!m_failed) {
        m_failed = true;
        if (m_mpv)
            setFlag("pause", true);
        updateState();
    }
    if (!repeated)
        emit errorOccurred(error);
}

void MediaPlayer::play()
{
    if (!m_mpv)
        return;
    setFlag("pause", false);
}

void MediaPlayer::pause()
{
    if (!m_mpv)
        return;
    setFlag("pause", true);
}

void MediaPlayer::seek(qint64 positionMs)
{
    if (!m_mpv || !hasSource())
        return;
    positionMs = std::max<qint64>(0, positionMs);
    const QByteArray seconds = QByteArray::number(positionMs / 1000.0, 'f', 3);
    command({"seek", seconds.constData(), "absolute+exact"}, kSeekTag | ++m_seekSerial);
    m_seekPending = true;
    m_reportedPosition = positionMs;
    m_sinceReport.restart();
    setPosition(positionMs, true);
    emit positionSampled(m_position);
    emit seeked(m_position);
}

void MediaPlayer::setSpeed(double speed)
{
    if (m_mpv && speed > 0)
        setDouble("speed", speed);
}

void MediaPlayer::setVolume(double volume)
{
    if (m_mpv)
        setDouble("volume", std::clamp(volume, 0.0, 1.0) * 100.0);
}

void MediaPlayer::command(std::initializer_list<const char *> args, quint64 replyTag)
{
    std::vector<const char *> argv(args);
    argv.push_back(nullptr);
    mpv_command_async(m_mpv, replyTag, argv.data());
}

void MediaPlayer::setFlag(const char *name, bool value)
{
    int flag = value ? 1 : 0;
    mpv_set_property_async(m_mpv, 0, name, MPV_FORMAT_FLAG, &flag);
}

void MediaPlayer::setDouble(const char *name, double value)
{
    mpv_set_property_async(m_mpv, 0, name, MPV_FORMAT_DOUBLE, &value);
}
