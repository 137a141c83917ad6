// The player over MPRIS, read and driven by a D-Bus client on a private session bus
// (dbus-run-session): the name on the bus, the metadata (title, author, cover, length),
// play/pause and seeking, the PropertiesChanged signal, a second player under a name of
// its own, and the name gone once the screen is.
#include "stopped_bus_daemon.h"
#include "tone_wav.h"

#include "screens/listen/media_controls.h"
#include "service/audio/media_player.h"
#include "sync_wait.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>

namespace {

// MPRIS fixes this object path for every player, so two players are told apart by bus name alone.
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

// A client call, answered while this thread's event loop runs (the service is in it too).
QDBusMessage call(const QString &service, const QString &interface, const QString &method,
                  const QVariantList &arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, kPath, interface, method);
    message.setArguments(arguments);
    // After 10 seconds, or when the service refuses, the result is an error message and not a
    // reply, which callers can tell by its type().
    return QDBusConnection::sessionBus().call(message, QDBus::BlockWithGui, 10000);
}

// Get wraps the value in a D-Bus variant, which is unwrapped here. A failed call gives an invalid
// QVariant that converts to an empty string, false or 0, so a polling check simply tries again.
QVariant busProperty(const QString &service, const QString &interface, const QString &name)
{
    const QDBusMessage reply =
        call(service, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

QStringList mprisNames()
{
    QStringList names;
    for (const QString &name : QDBusConnection::sessionBus().interface()->registeredServiceNames().value()) {
        if (name.startsWith(QLatin1String("org.mpris.MediaPlayer2.korvel")))
            names.append(name);
    }
    // Sorting puts the plain name ahead of any longer name that starts with it, so first() is the
    // plain one and last() the one with a suffix.
    names.sort();
    return names;
}

} // namespace

// The tests share one session bus and compare the whole list of names on it, so a name left behind
// by one test would upset the next.
class TestListeningMpris : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Merged from the signals received since the last clear(), with later values replacing earlier
    // ones. It does not record which player sent them.
    QVariantMap m_lastChange;

    // Returns once setSource has finished. No cover image is written, since the tests compare just
    // its URL.
    std::unique_ptr<MediaPlayer> loadedPlayer()
    {
        auto player = std::make_unique<MediaPlayer>(MediaPlayer::Options{QStringLiteral("null")});
        const MediaDescription description{QStringLiteral("1"), QStringLiteral("Welcome to Korvel, Read Aloud"),
                                           QStringLiteral("The Korvel Team"),
                                           QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("cover.png"))), true};
        syncWait(player->setSource(MediaSource::file(m_dir.filePath(QStringLiteral("tone.wav"))), description));
        return player;
    }

private slots:
    void initTestCase()
    {
        std::setlocale(LC_NUMERIC, "C"); // as start-up does: mpv reads numbers in the C locale
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
        QVERIFY(writeToneWav(m_dir.filePath(QStringLiteral("tone.wav")), 60));
        // The empty service name accepts the signal from any sender, which is needed because no
        // player has a name on the bus yet.
        QVERIFY(QDBusConnection::sessionBus().connect(QString(), kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("PropertiesChanged"), this,
                                                      SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    }

    void clientReadsTheMetadataAndDrivesThePlayer()
    {
        const auto player = loadedPlayer();
        // Declared after the player, so the controls are destroyed first and never outlast the
        // player they were given.
        const auto controls = MediaControls::create(player.get());
        QVERIFY(controls);
        // Published without waiting: the name appears once the bus has answered.
        QTRY_COMPARE(mprisNames(), QStringList{QStringLiteral("org.mpris.MediaPlayer2.korvel")});
        const QString name = mprisNames().first();

        QCOMPARE(busProperty(name, QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Identity")).toString(),
                 QStringLiteral("Korvel"));
        // A map inside a variant arrives still marshalled as a QDBusArgument, hence qdbus_cast and
        // not toMap().
        const QVariantMap metadata = qdbus_cast<QVariantMap>(busProperty(name, kPlayer, QStringLiteral("Metadata")));
        QCOMPARE(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Welcome to Korvel, Read Aloud"));
        QCOMPARE(qdbus_cast<QStringList>(metadata.value(QStringLiteral("xesam:artist"))),
                 QStringList{QStringLiteral("The Korvel Team")});
        QCOMPARE(metadata.value(QStringLiteral("mpris:artUrl")).toString(),
                 QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("cover.png"))).toString());
        // MPRIS counts time in microseconds: the 60 second tone is 60 x 1000000.
        QCOMPARE(metadata.value(QStringLiteral("mpris:length")).toLongLong(), 60000000LL);
        // Kept for SetPosition below, which has to name the track it applies to.
        const auto trackId = qdbus_cast<QDBusObjectPath>(metadata.value(QStringLiteral("mpris:trackid")));
        QVERIFY(!trackId.path().isEmpty());
        QCOMPARE(busProperty(name, kPlayer, QStringLiteral("CanSeek")).toBool(), true);

        player->play();
        QTRY_COMPARE(busProperty(name, kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
        // Emptied so that the status compared below comes from a signal received after this point.
        m_lastChange.clear();
        QCOMPARE(call(name, kPlayer, QStringLiteral("Pause")).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY(!player->isPlaying());
        QCOMPARE(busProperty(name, kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
        // The signal is delivered separately from the reply to Pause, so it may arrive later and
        // is polled for.
        QTRY_COMPARE(m_lastChange.value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));

        // SetPosition is absolute: 20000000 microseconds are 20000 of the player's milliseconds.
        // The qlonglong matters, as D-Bus would send a plain int as a 32-bit type where the
        // interface takes 64 bits.
        call(name, kPlayer, QStringLiteral("SetPosition"), {QVariant::fromValue(trackId), qlonglong(20000000)});
        QCOMPARE(player->position(), 20000);
        // Seek is relative to the current position: 20000 + 5000 gives 25000. The exact comparison
        // relies on the player still being paused.
        call(name, kPlayer, QStringLiteral("Seek"), {qlonglong(5000000)});
        QCOMPARE(player->position(), 25000);
        QTRY_COMPARE(busProperty(name, kPlayer, QStringLiteral("Position")).toLongLong(), 25000000LL);
        call(name, kPlayer, QStringLiteral("SetPosition"),
             {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/some/other/track"))), qlonglong(1000000)});
        QCOMPARE(player->position(), 25000); // not this track: ignored

        call(name, kPlayer, QStringLiteral("PlayPause"));
        QTRY_VERIFY(player->isPlaying());
    }

    void aSecondPlayerTakesANameOfItsOwnAndNamesGoWithTheirScreens()
    {
        const auto first = loadedPlayer();
        auto firstControls = MediaControls::create(first.get());
        // Waiting here lets the first player take the plain name before the second one asks for a
        // name.
        QTRY_COMPARE(mprisNames().size(), 1);
        const auto second = loadedPlayer();
        auto secondControls = MediaControls::create(second.get());
        QVERIFY(firstControls && secondControls);
        QTRY_COMPARE(mprisNames().size(), 2);
        const QStringList names = mprisNames();
        QVERIFY(names.last().startsWith(QLatin1String("org.mpris.MediaPlayer2.korvel.instance")));
        // Both players sit at the same object path, so this shows that the bus name alone routes
        // the command to the second.
        call(names.last(), kPlayer, QStringLiteral("Play"));
        QTRY_VERIFY(second->isPlaying());
        QVERIFY(!first->isPlaying());
        // Both players are still alive here, so the names have to go with the controls and not
        // with the players.
        firstControls.reset();
        secondControls.reset();
        QTRY_VERIFY(mprisNames().isEmpty());
    }

    // Publishing never waits for the bus: with its daemon frozen the controls come at once,
    // and the name follows when the daemon answers again.
    void aFrozenBusNeverBlocksThePlayerScreen()
    {
        // Loaded before the freeze, so the time that takes is not part of what is measured.
        const auto player = loadedPlayer();
        // Declared outside the block so that the controls outlive the freeze and can still receive
        // their name afterwards.
        std::unique_ptr<MediaControls> controls;
        {
            StoppedBusDaemon frozen;
            QVERIFY(frozen.isStopped());
            controls = MediaControls::create(player.get());
            QVERIFY2(!frozen.wokenByLimit(), "the player screen waited for the bus daemon");
        }
        QVERIFY(controls);
        // Allows 10 seconds in place of the macro's default of 5, as the daemon has only just
        // resumed.
        QTRY_COMPARE_WITH_TIMEOUT(mprisNames(), QStringList{QStringLiteral("org.mpris.MediaPlayer2.korvel")}, 10000);
        controls.reset();
        QTRY_VERIFY(mprisNames().isEmpty());
    }

public slots:
    // A public slot, because QtTest runs private slots as test functions. The list of invalidated
    // properties is ignored, so a property announced there without a value does not reach
    // m_lastChange.
    void propertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
    {
        if (interface == kPlayer)
            m_lastChange.insert(changed);
    }
};

QTEST_MAIN(TestListeningMpris)
#include "tst_listening_mpris.moc"
