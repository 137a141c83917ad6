#include "mpris_controls.h"

#include "mpris_adaptors.h"
#include "service/audio/audio_logging.h"
#include "service/audio/media_player.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kTrackId = QStringLiteral("/org/korvel/Korvel/track/1");

} // namespace

std::unique_ptr<MediaControls> MprisControls::create(MediaPlayer *player)
{
    static int instances = 0;
    const QString connectionName = QStringLiteral("korvel-mpris-%1").arg(++instances);
    // "disabled:" is how tests and sandboxes say there is no bus; do not try one.
    if (qgetenv("DBUS_SESSION_BUS_ADDRESS").startsWith("disabled:"))
        return nullptr;
    std::unique_ptr<MprisControls> controls(new MprisControls(player, connectionName));
    if (!controls->publish())
        return nullptr;
    return controls;
}

MprisControls::MprisControls(MediaPlayer *player, QString connectionName)
    : m_player(player), m_connectionName(std::move(connectionName))
{
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);

    connect(player, &MediaPlayer::playingChanged, this, [this] {
        propertiesChanged(kPlayerInterface, {{QStringLiteral("PlaybackStatus"), playbackStatus()}});
    });
    connect(player, &MediaPlayer::processingStateChanged, this, [this] {
        propertiesChanged(kPlayerInterface, {{QStringLiteral("PlaybackStatus"), playbackStatus()}});
    });
    connect(player, &MediaPlayer::loadedSourceChanged, this, [this] {
        const bool loaded = m_player && m_player->hasSource();
        propertiesChanged(kPlayerInterface, {{QStringLiteral("Metadata"), metadata()},
                                             {QStringLiteral("CanPlay"), loaded},
                                             {QStringLiteral("CanPause"), loaded},
                                             {QStringLiteral("CanSeek"), loaded}});
    });
    connect(player, &MediaPlayer::durationChanged, this, [this] {
        propertiesChanged(kPlayerInterface, {{QStringLiteral("Metadata"), metadata()}});
    });
    connect(player, &MediaPlayer::speedChanged, this, [this] {
        propertiesChanged(kPlayerInterface, {{QStringLiteral("Rate"), m_player ? m_player->speed() : 1.0}});
    });
    connect(player, &MediaPlayer::volumeChanged, this, [this] {
        propertiesChanged(kPlayerInterface, {{QStringLiteral("Volume"), m_player ? m_player->volume() : 0.0}});
    });
    connect(player, &MediaPlayer::seeked, this,
            [this](qint64 positionMs) { emit seekedTo(qlonglong(positionMs) * 1000); });
}

MprisControls::~MprisControls()
{
    QDBusConnection connection(m_connectionName);
    if (!m_serviceName.isEmpty())
        connection.unregisterService(m_serviceName);
    connection.unregisterObject(kObjectPath);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

MediaPlayer *MprisControls::player() const
{
    return m_player;
}

bool MprisControls::publish()
{
    QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    if (!connection.isConnected()) {
        qCDebug(lcPlayer) << "No session bus: the player is not published over MPRIS";
        return false;
    }
    if (!connection.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors)) {
        qCWarning(lcPlayer) << "The MPRIS object could not be registered";
        return false;
    }
    const QString base = QStringLiteral("org.mpris.MediaPlayer2.korvel");
    const QString instance = base + QStringLiteral(".instance%1_%2")
                                        .arg(QCoreApplication::applicationPid())
                                        .arg(m_connectionName.section(u'-', -1));
    for (const QString &name : {base, instance}) {
        const auto reply = connection.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                                   QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_serviceName = name;
            return true;
        }
    }
    qCWarning(lcPlayer) << "No MPRIS name could be taken on the session bus";
    return false;
}

QString MprisControls::playbackStatus() const
{
    if (!m_player || !m_player->hasSource())
        return QStringLiteral("Stopped");
    const bool ended = m_player->processingState() == MediaPlayer::ProcessingState::Completed;
    return m_player->isPlaying() && !ended ? QStringLiteral("Playing") : QStringLiteral("Paused");
}

QVariantMap MprisControls::metadata() const
{
    if (!m_player || !m_player->hasSource())
        return {{QStringLiteral("mpris:trackid"),
                 QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack")))}};
    const MediaDescription description = m_player->description();
    QVariantMap metadata{
        {QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(kTrackId))},
        {QStringLiteral("xesam:title"), description.title},
        {QStringLiteral("xesam:artist"), QStringList{description.artist}},
    };
    if (m_player->duration() > 0)
        metadata.insert(QStringLiteral("mpris:length"), qlonglong(m_player->duration()) * 1000);
    if (description.artUri.isValid() && !description.artUri.isEmpty())
        metadata.insert(QStringLiteral("mpris:artUrl"), description.artUri.toString());
    return metadata;
}

void MprisControls::propertiesChanged(const QString &interface, const QVariantMap &changed)
{
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << interface << changed << QStringList();
    QDBusConnection(m_connectionName).send(signal);
}
