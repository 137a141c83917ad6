// What mpv tells the player: events and observed properties, drained on the owner thread.
#include "media_player.h"

#include "audio_logging.h"

#include <mpv/client.h>

#include <cmath>

namespace {

// These ids go to mpv as reply_userdata in observeProperties() and come back with each change,
// where handleProperty() switches on them.
enum Property : uint64_t {
    Pause = 1,
    CoreIdle,
    PausedForCache,
    Seeking,
    EofReached,
    Duration,
    CacheTime,
    TimePos,
    Speed,
    Volume,
};

struct Observed
{
    Property id;
    const char *name;
    mpv_format format;
};

constexpr Observed kObserved[] = {
    {Pause, "pause", MPV_FORMAT_FLAG},
    {CoreIdle, "core-idle", MPV_FORMAT_FLAG},
    {PausedForCache, "paused-for-cache", MPV_FORMAT_FLAG},
    {Seeking, "seeking", MPV_FORMAT_FLAG},
    {EofReached, "eof-reached", MPV_FORMAT_FLAG},
    {Duration, "duration", MPV_FORMAT_DOUBLE},
    {CacheTime, "demuxer-cache-time", MPV_FORMAT_DOUBLE},
    {TimePos, "time-pos", MPV_FORMAT_DOUBLE},
    {Speed, "speed", MPV_FORMAT_DOUBLE},
    {Volume, "volume", MPV_FORMAT_DOUBLE},
};

// Rounds to the nearest millisecond, so 12.3456 s becomes 12346. Zero, negative values and NaN all
// fail the comparison and give 0.
qint64 toMillis(double seconds)
{
    return seconds > 0 ? qint64(std::llround(seconds * 1000.0)) : 0;
}

// Positions reported this long after the last one are not extrapolated further.
constexpr qint64 kMaxExtrapolationMs = 250;

} // namespace

void MediaPlayer::observeProperties()
{
    for (const Observed &property : kObserved)
        mpv_observe_property(m_mpv, property.id, property.name, property.format);
}

void MediaPlayer::processEvents()
{
    // Lowered before the drain, not after: an event that arrives behind the loop's last look must
    // still find the flag down, or its wake-up could be swallowed.
    m_eventsQueued = false;
    if (!m_mpv)
        return;
    for (;;) {
        // A timeout of 0 returns at once, with MPV_EVENT_NONE when the queue is empty. The event
        // belongs to mpv and lasts only until the next call, so handleEvent() must copy what it
        // keeps.
        const mpv_event *event = mpv_wait_event(m_mpv, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(*event);
    }
    // Derived once per batch: a seeking flag that goes on and off within one drain causes no state
    // change.
    updateState();
}

void MediaPlayer::handleEvent(const mpv_event &event)
{
    switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto *property = static_cast<const mpv_event_property *>(event.data);
        handleProperty(int(event.reply_userdata), property->data, property->format != MPV_FORMAT_NONE);
        break;
    }
    case MPV_EVENT_START_FILE:
        // The first file started for this load gives the entry id; END_FILE compares against it to
        // tell this file's end from a replaced one's.
        if (m_loading && m_startedEntry < 0)
            m_startedEntry = static_cast<const mpv_event_start_file *>(event.data)->playlist_entry_id;
        break;
    case MPV_EVENT_FILE_LOADED:
        m_fileLoaded = m_loading;
        break;
    case MPV_EVENT_END_FILE: {
        const auto *end = static_cast<const mpv_event_end_file *>(event.data);
        if (end->playlist_entry_id != m_startedEntry)
            break; // a source that was replaced
        QString message;
        if (end->reason == MPV_END_FILE_REASON_ERROR) {
            message = QString::fromUtf8(mpv_error_string(end->error));
            if (!m_streamError.isEmpty())
                message += QStringLiteral(": ") + m_streamError;
        }
        // Read before loadedSourceChanged goes out, because a directly connected slot runs at once
        // and could change m_loading.
        const bool wasLoading = m_loading;
        if (!m_loadedSource.isEmpty()) {
            m_loadedSource.clear();
            emit loadedSourceChanged();
        }
        if (wasLoading) {
            // An empty text is what settleLoad() gets on success, so a file that ends without an
            // error while loading needs words of its own.
            settleLoad(message.isEmpty() ? QStringLiteral("the source was closed before it loaded") : message);
        } else if (!message.isEmpty()) {
            m_failed = true;
            emit errorOccurred(message);
        }
        break;
    }
    case MPV_EVENT_COMMAND_REPLY:
        // Bit 63 marks a seek's reply and the other bits hold its number: 0x8000000000000003
        // answers seek 3.
        if (event.reply_userdata & kSeekTag) {
            // mpv has taken this seek: the next restart is its own (or a later one's).
            m_seekReplied = event.reply_userdata & ~kSeekTag;
            // With seeks 4 and 5 under way, a refusal of 4 leaves the flag up, since 5 still has
            // its restart to come.
            if (event.error < 0 && m_seekReplied == m_seekSerial)
                m_seekPending = false; // refused: no restart will come for it
        } else if (event.error < 0 && m_loading && m_startedEntry < 0) {
            settleLoad(QString::fromUtf8(mpv_error_string(event.error)));
        }
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        // Only the restart after the latest seek makes positions current again.
        if (m_seekReplied == m_seekSerial)
            m_seekPending = false;
        // Loaded once it stands ready at its start: the duration and position are known.
        if (m_loading && m_fileLoaded) {
            // Cleared so that the restarts after later seeks do not announce the source again. The
            // name is set before settleLoad(), so whoever it resumes already finds hasSource()
            // true.
            m_fileLoaded = false;
            m_loadedSource = m_loadingSource;
            emit loadedSourceChanged();
            settleLoad(QString());
        }
        break;
    case MPV_EVENT_LOG_MESSAGE: {
        const auto *log = static_cast<const mpv_event_log_message *>(event.data);
        qCDebug(lcPlayer).noquote() << "mpv" << log->prefix << QString::fromUtf8(log->text).trimmed();
        break;
    }
    default:
        break;
    }
}

void MediaPlayer::handleProperty(int id, const void *data, bool available)
{
    const bool flag = available && *static_cast<const int *>(data) != 0;
    const double number = available ? *static_cast<const double *>(data) : 0.0;
    switch (Property(id)) {
    case Pause:
        if (m_playing != (available && !flag)) {
            m_playing = available && !flag;
            emit playingChanged();
        }
        break;
    case CoreIdle:
        // An unavailable value counts as idle, which stops extrapolation. The clock restarts so
        // that idle time is not taken for playback: after a 5 s pause the first sample would
        // otherwise leap by the whole 250 ms cap.
        m_coreIdle = !available || flag;
        m_sinceReport.restart();
        break;
    case PausedForCache:
        m_pausedForCache = flag;
        break;
    case Seeking:
        m_seeking = flag;
        break;
    case EofReached:
        m_eof = flag;
        // Reaching the end also settles the latest seek, but only once mpv has answered it; an end
        // left over from before that seek changes nothing.
        if (m_eof && m_seekReplied == m_seekSerial)
            m_seekPending = false;
        break;
    case Duration:
        if (m_duration != toMillis(number)) {
            m_duration = toMillis(number);
            emit durationChanged();
        }
        break;
    case CacheTime:
        if (m_bufferedPosition != toMillis(number)) {
            m_bufferedPosition = toMillis(number);
            emit bufferedPositionChanged();
        }
        break;
    case TimePos:
        // After a failure the position has to stay where the stream broke, so reports are dropped
        // then too.
        if (!available || m_seekPending || m_failed)
            break;
        m_reportedPosition = toMillis(number);
        m_sinceReport.restart();
        // While the sampler runs, sample() moves the position from this report; otherwise the
        // report is published directly and may step back.
        if (!m_sampler.isActive())
            setPosition(m_reportedPosition, true);
        break;
    case Speed:
        if (available && m_speed != number) {
            m_speed = number;
            emit speedChanged();
        }
        break;
    case Volume:
        // mpv counts volume in percent, the player from 0 to 1: 85 becomes 0.85.
        if (available && m_volume != number / 100.0) {
            m_volume = number / 100.0;
            emit volumeChanged();
        }
        break;
    }
}

MediaPlayer::ProcessingState MediaPlayer::processingState() const
{
    return m_state;
}

// The order of the tests is their priority. A broken stream has both m_failed set and no loaded
// source, so Failed must be tested before Idle; likewise the end wins over a seek still flagged.
void MediaPlayer::updateState()
{
    ProcessingState state = ProcessingState::Ready;
    if (m_loading)
        state = ProcessingState::Loading;
    else if (m_failed)
        state = ProcessingState::Failed;
    else if (m_loadedSource.isEmpty())
        state = ProcessingState::Idle;
    else if (m_eof)
        state = ProcessingState::Completed;
    else if (m_pausedForCache || m_seeking)
        state = ProcessingState::Buffering;
    if (state != m_state) {
        m_state = state;
        emit processingStateChanged();
    }
    const bool sampling = m_playing && !m_loadedSource.isEmpty() && !m_eof && !m_failed;
    if (sampling && !m_sampler.isActive()) {
        m_sampler.start();
    } else if (!sampling && m_sampler.isActive()) {
        m_sampler.stop();
        // Drops the extrapolated part: with an estimate of 10180 and a last report of 10050, the
        // position settles at 10050.
        setPosition(m_reportedPosition, true);
    }
}

// Fills the gaps between mpv's reports: the last one plus the time since, times the speed. A
// report of 10000 ms at speed 1.5 gives 10150 after 100 ms. The cap applies before the speed, so
// the estimate stops at 10375 until the next report.
void MediaPlayer::sample()
{
    qint64 estimate = m_reportedPosition;
    const bool advancing = m_playing && !m_coreIdle && !m_seekPending;
    if (advancing && m_sinceReport.isValid())
        estimate += qint64(double(std::min(m_sinceReport.elapsed(), kMaxExtrapolationMs)) * m_speed);
    // A duration of 0 means it is not known, so there is nothing to clamp to.
    if (m_duration > 0)
        estimate = std::min(estimate, m_duration);
    setPosition(estimate, false);
    emit positionSampled(m_position);
}

// From 10100, a sample of 9900 is held at 10100, while 9800 is taken because 300 ms behind is no
// longer slight. A discontinuity skips this and is taken as it is.
void MediaPlayer::setPosition(qint64 positionMs, bool discontinuity)
{
    // While playing on, a report slightly behind the last estimate does not step back.
    if (!discontinuity && positionMs < m_position && m_position - positionMs < 300)
        positionMs = m_position;
    if (positionMs == m_position)
        return;
    m_position = positionMs;
    emit positionChanged();
}
