#pragma once

#include "block_stream.h"
#include "media_source.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <optional>
#include <stdexcept>

struct mpv_handle;
struct mpv_event;
class MpvStreamProtocol;
struct PendingLoad;

// A failed load: the message says why ("loading failed: HTTP 403 AccessDenied: …").
class MediaPlayerError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// An audio player over libmpv. Everything it asks of mpv is asynchronous, so the thread
// that owns it never waits for mpv (streamed reads block mpv's thread on this one, see
// BlockStream). Its state is observable: the playing flag (the wish to play, kept through
// buffering and the end), the processing state, the position (sampled every 16 ms while
// playing, and at every seek), the buffered position, the duration, speed and volume,
// the loaded source, and errors after loading. At the end it stays on the last position
// with the processing state Completed. A stream that breaks off is not the end: the state
// is Failed, the position stays where the stream broke, and the source must be loaded
// again. Every seek is numbered: positions mpv reports before the latest seek has
// restarted playback are stale and ignored.
//
// The process must run with the C numeric locale (mpv refuses any other); start-up sets
// it once. Closing a player ends its mpv instance on a thread of its own, never on the
// owner's; waitForClosedPlayers() lets the process wait for them before it exits.
class MediaPlayer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool playing READ isPlaying NOTIFY playingChanged)
    Q_PROPERTY(ProcessingState processingState READ processingState NOTIFY processingStateChanged)
    Q_PROPERTY(qint64 position READ position NOTIFY positionChanged)
    Q_PROPERTY(qint64 bufferedPosition READ bufferedPosition NOTIFY bufferedPositionChanged)
    Q_PROPERTY(qint64 duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY speedChanged)
    Q_PROPERTY(double volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool hasSource READ hasSource NOTIFY loadedSourceChanged)

public:
    enum class ProcessingState { Idle, Loading, Buffering, Ready, Completed, Failed };
    Q_ENUM(ProcessingState)

    struct Options
    {
        QString audioOutput;          // mpv's "ao"; empty: the platform's ("null" in tests)
        double readAheadSeconds = 60; // how far ahead of the position the stream is read
        BlockStream::Options stream;
    };

    explicit MediaPlayer(QObject *parent = nullptr) : MediaPlayer(Options{}, parent) {}
    explicit MediaPlayer(Options options, QObject *parent = nullptr);
    ~MediaPlayer() override;

    // Loads the source and waits until it is ready to play, starting at the initial
    // position (a negative one starts at 0). Throws MediaPlayerError when it cannot be
    // loaded. A later call replaces the source (an earlier wait then fails).
    QCoro::Task<> setSource(MediaSource source, MediaDescription description,
                            std::optional<qint64> initialPositionMs = std::nullopt);

    // Waits (up to the time given) until every closed player's mpv instance has ended.
    static bool waitForClosedPlayers(int timeoutMs);

    Q_INVOKABLE void play();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void seek(qint64 positionMs);
    void setSpeed(double speed);
    void setVolume(double volume); // 0.0 to 1.0

    bool isPlaying() const { return m_playing; }
    ProcessingState processingState() const;
    qint64 position() const { return m_position; }
    qint64 bufferedPosition() const { return m_bufferedPosition; }
    qint64 duration() const { return m_duration; }
    double speed() const { return m_speed; }
    double volume() const { return m_volume; }
    bool hasSource() const { return !m_loadedSource.isEmpty(); }
    // The loaded source's name (MediaSource::name), empty until it has loaded.
    QString loadedSource() const { return m_loadedSource; }
    MediaDescription description() const { return m_description; }

signals:
    void playingChanged();
    void processingStateChanged();
    void positionChanged();
    void bufferedPositionChanged();
    void durationChanged();
    void speedChanged();
    void volumeChanged();
    void loadedSourceChanged();
    // The position stream: every 16 ms while playing, and once after every seek.
    void positionSampled(qint64 positionMs);
    // A failure after the source had loaded (a stream that broke off, a decoding error).
    void errorOccurred(const QString &message);
    // A seek was asked for (position in ms).
    void seeked(qint64 positionMs);

private:
    static constexpr quint64 kSeekTag = quint64(1) << 63; // reply_userdata of a seek: the tag | its number

    void observeProperties();
    void command(std::initializer_list<const char *> args, quint64 replyTag = 0);
    void setFlag(const char *name, bool value);
    void setDouble(const char *name, double value);
    void processEvents();
    void handleEvent(const mpv_event &event);
    void handleProperty(int id, const void *data, bool available);
    void settleLoad(const QString &error);
    static void wakeUp(void *player);
    void streamFailed(const QString &error);
    void updateState();
    void sample();
    void setPosition(qint64 positionMs, bool discontinuity);

    Options m_options;
    mpv_handle *m_mpv = nullptr;
    std::shared_ptr<MpvStreamProtocol> m_protocol;
    QTimer m_sampler;
    QElapsedTimer m_sinceReport;

    MediaDescription m_description;
    QString m_loadingSource;
    QString m_loadedSource;
    QString m_streamError;
    std::shared_ptr<PendingLoad> m_pendingLoad; // what setSource waits for
    qint64 m_startedEntry = -1; // mpv's playlist entry of the file being loaded or played
    bool m_loading = false;
    bool m_fileLoaded = false; // mpv opened the file being loaded; it is ready at the next restart
    bool m_seekPending = false; // positions mpv reports before the latest seek is done are stale
    quint64 m_seekSerial = 0;   // the latest seek's number
    quint64 m_seekReplied = 0;  // the latest seek mpv has taken (its command answered)
    bool m_failed = false;      // the stream broke off: not the end of the file
    std::atomic<bool> m_eventsQueued{false};

    bool m_playing = false;
    bool m_coreIdle = true;
    bool m_pausedForCache = false;
    bool m_seeking = false;
    bool m_eof = false;
    ProcessingState m_state = ProcessingState::Idle;
    qint64 m_position = 0;
    qint64 m_reportedPosition = 0; // mpv's last time-pos, in ms
    qint64 m_bufferedPosition = 0;
    qint64 m_duration = 0;
    double m_speed = 1.0;
    double m_volume = 1.0;
};
