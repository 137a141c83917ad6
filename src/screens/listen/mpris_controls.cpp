/*
 * Puts the player on the session bus and keeps clients up to date. create() builds the object and
 * publish() connects on a detached thread, which posts the outcome back to the application's
 * thread; there connected() registers the object and requestName() tries the names in turn until
 * one is held. From construction on, the player's signals are turned into PropertiesChanged
 * messages, while requests from the bus arrive through the adaptors. The steps share
 * m_connectionName, by which QtDBus finds the same connection each time.
 */
#include "mpris_controls.h"

#include "mpris_adaptors.h"
#include "service/audio/audio_logging.h"
#include "service/audio/media_player.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <thread>

namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// Outside /org/mpris, which the MPRIS specification keeps for itself.
const QString kTrackId = QStringLiteral("/org/korvel/Korvel/track/1");

} // namespace

std::unique_ptr<MediaControls> MprisControls::create(MediaPlayer *player)
{
    // QtDBus keeps its connections by name for the whole process, so two instances must not share
    // one. The number also ends up in the fallback bus name.
    static int instances = 0;
    const QString connectionName = QStringLiteral("korvel-mpris-%1").arg(++instances);
    // "disabled:" is how tests and sandboxes say there is no bus; do not try one.
    if (qgetenv("DBUS_SESSION_BUS_ADDRESS").startsWith("disabled:"))
        return nullptr;
    // The constructor is private and so out of reach of std::make_unique.
    std::unique_ptr<MprisControls> controls(new MprisControls(player, connectionName));
    controls->publish();
    return controls;
}

MprisControls::MprisControls(MediaPlayer *player, QString connectionName)
    : m_player(player), m_connectionName(std::move(connectionName))
{
    // Both adaptors are children of this object, which deletes them, and they are in place before
    // connected() registers it with ExportAdaptors.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);

    connect(player, &MediaPlayer::playingChanged, this, [this] {
        propertiesChanged(kPlayerInterface, {{QStringLiteral("PlaybackStatus"), playbackStatus()}});
    });
    // The status also depends on the processing state: on completion it turns to Paused even if
    // the player still counts as playing.
    connect(player, &MediaPlayer::processingStateChanged, this, [this] {
        propertiesChanged(kPlayerInterface, {{QStringLiteral("PlaybackStatus"), playbackStatus()}});
    });
    // Whether the player can play, pause or seek hangs on a source being loaded, so these go out
    // together with the new metadata.
    connect(player, &MediaPlayer::loadedSourceChanged, this, [this] {
        const bool loaded = m_player && m_player->hasSource();
        propertiesChanged(kPlayerInterface, {{QStringLiteral("Metadata"), metadata()},
                                             {QStringLiteral("CanPlay"), loaded},
                                             {QStringLiteral("CanPause"), loaded},
                                             {QStringLiteral("CanSeek"), loaded}});
    });
    // metadata() leaves the length out while the duration is 0, so the whole map is sent again
    // when the duration changes.
    connect(player, &MediaPlayer::durationChanged, this, [this] {
        propertiesChanged(kPlayerInterface, {{QStringLiteral("Metadata"), metadata()}});
    });
    connect(player, &MediaPlayer::speedChanged, this, [this] {
        propertiesChanged(kPlayerInterface, {{QStringLiteral("Rate"), m_player ? m_player->speed() : 1.0}});
    });
    connect(player, &MediaPlayer::volumeChanged, this, [this] {
        propertiesChanged(kPlayerInterface, {{QStringLiteral("Volume"), m_player ? m_player->volume() : 0.0}});
    });
    // Converted to microseconds here: 1500 ms goes out as 1500000.
    connect(player, &MediaPlayer::seeked, this,
            [this](qint64 positionMs) { emit seekedTo(qlonglong(positionMs) * 1000); });
}

MprisControls::~MprisControls()
{
    // The bus releases the name with the connection; nothing here waits for an answer.
    QDBusConnection::disconnectFromBus(m_connectionName);
}

MediaPlayer *MprisControls::player() const
{
    return m_player;
}

void MprisControls::publish()
{
    // The thread can outlast this object, so it takes the name by value and a guarded pointer
    // instead of this. The pointer is tested only in the lambda queued to the application object's
    // thread, not on the worker.
    QPointer<MprisControls> self(this);
    const QString name = m_connectionName;
    QObject *home = QCoreApplication::instance();
    // Connecting is a round trip to the bus daemon: never on the window's thread.
    std::thread([self, name, home] {
        const bool connected = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name).isConnected();
        QMetaObject::invokeMethod(home, [self, name, connected] {
            if (self)
                self->connected(connected);
            else
                QDBusConnection::disconnectFromBus(name); // closed meanwhile
        }, Qt::QueuedConnection);
    }).detach();
}

void MprisControls::connected(bool connected)
{
    // Not an error: the controls live on unpublished, and the player works without them.
    if (!connected) {
        qCDebug(lcPlayer) << "No session bus: the player is not published over MPRIS";
        return;
    }
    // Looks up the connection the thread made under this name; it does not open another.
    QDBusConnection connection(m_connectionName);
    // Registered before any name is requested, so a client that sees the name appear finds the
    // object already there.
    if (!connection.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors)) {
        qCWarning(lcPlayer) << "The MPRIS object could not be registered";
        return;
    }
    const QString base = QStringLiteral("org.mpris.MediaPlayer2.korvel");
    // The process id and the instance number keep this name apart from other processes and other
    // instances: connection korvel-mpris-2 in process 4711 gives
    // org.mpris.MediaPlayer2.korvel.instance4711_2.
    const QString instance = base + QStringLiteral(".instance%1_%2")
                                        .arg(QCoreApplication::applicationPid())
                                        .arg(m_connectionName.section(u'-', -1));
    requestName({base, instance});
}

// Asks for the first name and, when it is refused, calls itself with the rest. The list is in
// order of preference and shrinks by one each time, so the chain ends with a held name or with the
// warning.
void MprisControls::requestName(QStringList names)
{
    if (names.isEmpty()) {
        qCWarning(lcPlayer) << "No MPRIS name could be taken on the session bus";
        return;
    }
    // Without this flag the bus would queue the request behind the present owner and could hand
    // over the name later, when the fallback is already in use.
    constexpr uint kDoNotQueue = 4;   // DBUS_NAME_FLAG_DO_NOT_QUEUE
    constexpr uint kPrimaryOwner = 1; // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("RequestName"));
    call << names.first() << kDoNotQueue;
    // The watcher is a child of this object, so closing the controls also drops a reply still on
    // its way.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection(m_connectionName).asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, names](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (!reply.isError() && reply.value() == kPrimaryOwner) {
            m_serviceName = names.first();
            emit published(m_serviceName);
            return;
        }
        // An error and any reply other than primary owner both lead here.
        requestName(names.mid(1));
    });
}

QString MprisControls::playbackStatus() const
{
    // Stopped means that nothing is loaded; a finished book whose source is still there reports
    // Paused.
    if (!m_player || !m_player->hasSource())
        return QStringLiteral("Stopped");
    const bool ended = m_player->processingState() == MediaPlayer::ProcessingState::Completed;
    return m_player->isPlaying() && !ended ? QStringLiteral("Playing") : QStringLiteral("Paused");
}

QVariantMap MprisControls::metadata() const
{
    // NoTrack is the path MPRIS defines for having no current track; the map then holds nothing
    // else.
    if (!m_player || !m_player->hasSource())
        return {{QStringLiteral("mpris:trackid"),
                 QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack")))}};
    const MediaDescription description = m_player->description();
    QVariantMap metadata{
        {QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(kTrackId))},
        {QStringLiteral("xesam:title"), description.title},
        {QStringLiteral("xesam:artist"), QStringList{description.artist}},
    };
    // An unknown length is left out instead of being sent as 0.
    if (m_player->duration() > 0)
        metadata.insert(QStringLiteral("mpris:length"), qlonglong(m_player->duration()) * 1000);
    if (description.artUri.isValid() && !description.artUri.isEmpty())
        metadata.insert(QStringLiteral("mpris:artUrl"), description.artUri.toString());
    return metadata;
}

void MprisControls::propertiesChanged(const QString &interface, const QVariantMap &changed)
{
    // QtDBus does not send this signal for adaptor properties, so it is built by hand. The last
    // argument would name properties that changed without giving their value; it is empty because
    // the values are sent along.
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << interface << changed << QStringList();
    QDBusConnection(m_connectionName).send(signal);
}
