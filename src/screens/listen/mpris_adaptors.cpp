/*
 * Answers property reads and method calls on the two MPRIS interfaces by turning them into calls
 * on the player. The adaptors keep no playback state: each access asks MprisControls for the
 * player, whose guarded pointer turns null once the player is destroyed, so reads then give a
 * neutral value and calls do nothing. The player counts in milliseconds and MPRIS in microseconds,
 * so positions and offsets are converted here.
 */
#include "mpris_adaptors.h"

#include "mpris_controls.h"
#include "service/audio/media_player.h"

namespace {
constexpr qlonglong kMicrosPerMilli = 1000;
} // namespace

MprisRootAdaptor::MprisRootAdaptor(MprisControls *controls) : QDBusAbstractAdaptor(controls) {}

QString MprisRootAdaptor::identity() const
{
    return QStringLiteral("Korvel");
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisControls *controls) : QDBusAbstractAdaptor(controls), m_controls(controls)
{
    // Passed on unconverted: seekedTo already carries microseconds.
    connect(controls, &MprisControls::seekedTo, this, &MprisPlayerAdaptor::Seeked);
}

QString MprisPlayerAdaptor::playbackStatus() const
{
    return m_controls->playbackStatus();
}

double MprisPlayerAdaptor::rate() const
{
    const MediaPlayer *player = m_controls->player();
    return player ? player->speed() : 1.0;
}

void MprisPlayerAdaptor::setRate(double rate)
{
    // Only a positive rate reaches the clamp: 3.0 becomes 2.0 and 0.1 becomes 0.5, while 0 or less
    // leaves the speed as it is.
    if (MediaPlayer *player = m_controls->player(); player && rate > 0)
        player->setSpeed(std::clamp(rate, minimumRate(), maximumRate()));
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return m_controls->metadata();
}

double MprisPlayerAdaptor::volume() const
{
    const MediaPlayer *player = m_controls->player();
    return player ? player->volume() : 0.0;
}

void MprisPlayerAdaptor::setVolume(double volume)
{
    if (MediaPlayer *player = m_controls->player())
        player->setVolume(volume);
}

qlonglong MprisPlayerAdaptor::position() const
{
    const MediaPlayer *player = m_controls->player();
    return player ? player->position() * kMicrosPerMilli : 0;
}

bool MprisPlayerAdaptor::hasSource() const
{
    const MediaPlayer *player = m_controls->player();
    return player && player->hasSource();
}

void MprisPlayerAdaptor::Pause()
{
    if (MediaPlayer *player = m_controls->player())
        player->pause();
}

void MprisPlayerAdaptor::PlayPause()
{
    if (MediaPlayer *player = m_controls->player())
        player->isPlaying() ? player->pause() : player->play();
}

void MprisPlayerAdaptor::Stop()
{
    // Stopping would lose the place in the book: the player pauses instead.
    Pause();
}

void MprisPlayerAdaptor::Play()
{
    if (MediaPlayer *player = m_controls->player())
        player->play();
}

void MprisPlayerAdaptor::Seek(qlonglong offset)
{
    // The offset may be negative, and a jump back past the start lands on 0: at 4000 ms, an offset
    // of -10000000 gives -6000, so 0.
    if (MediaPlayer *player = m_controls->player(); player && player->hasSource())
        player->seek(std::max<qint64>(0, player->position() + offset / kMicrosPerMilli));
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &trackId, qlonglong position)
{
    MediaPlayer *player = m_controls->player();
    if (!player || !player->hasSource() || position < 0)
        return;
    if (trackId.path() != m_controls->metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path())
        return; // a request for a track that is no longer playing
    // A duration of 0 sets no upper bound. With 60000 ms known, a request for 61000000 is dropped,
    // not moved to the end.
    if (player->duration() > 0 && position / kMicrosPerMilli > player->duration())
        return;
    player->seek(position / kMicrosPerMilli);
}
