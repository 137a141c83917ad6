// Keep-awake against a screen saver on a private session bus: the inhibition is taken
// once for any number of holders and released with the cookie the screen saver gave,
// even when the last holder goes before the cookie arrives.
#include "core/keep_awake.h"
#include "stopped_bus_daemon.h"

#include <QDBusConnection>
#include <QObject>
#include <QTest>
#include <memory>

class FakeScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    QList<uint> inhibited;   // cookies handed out
    QList<uint> uninhibited; // cookies given back

public slots:
    uint Inhibit(const QString &, const QString &)
    {
        inhibited.append(100 + inhibited.size());
        return inhibited.last();
    }
    void UnInhibit(uint cookie) { uninhibited.append(cookie); }
};

class TestKeepAwake : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QFAIL("this test runs inside dbus-run-session");
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &m_saver,
                                   QDBusConnection::ExportAllSlots));
    }

    void init()
    {
        m_saver.inhibited.clear();
        m_saver.uninhibited.clear();
    }

    void holdersShareOneInhibition()
    {
        auto first = std::make_unique<KeepAwake>();
        auto second = std::make_unique<KeepAwake>();
        QTRY_COMPARE(m_saver.inhibited.size(), 1);
        first.reset();
        QTest::qWait(50);
        QVERIFY(m_saver.uninhibited.isEmpty());
        second.reset();
        QTRY_COMPARE(m_saver.uninhibited, m_saver.inhibited);
        QCOMPARE(KeepAwake::holders(), 0);
    }

    void releaseBeforeTheCookieStillUninhibits()
    {
        { KeepAwake brief; }
        QTRY_COMPARE(m_saver.inhibited.size(), 1);
        QTRY_COMPARE(m_saver.uninhibited, m_saver.inhibited);
    }

    void holdAgainAfterRelease()
    {
        { KeepAwake brief; }
        KeepAwake held;
        QTRY_COMPARE(m_saver.inhibited.size(), 2);
        QTRY_COMPARE(m_saver.uninhibited.size(), 1);
        QCOMPARE(m_saver.uninhibited.first(), m_saver.inhibited.first());
    }

    // The window never waits for the bus: with the daemon frozen, taking the inhibition
    // returns at once, and it is taken once the daemon answers again.
    void aFrozenBusNeverBlocksTheCaller()
    {
        std::unique_ptr<KeepAwake> held;
        {
            StoppedBusDaemon frozen;
            QVERIFY(frozen.isStopped());
            held = std::make_unique<KeepAwake>();
            QVERIFY2(!frozen.wokenByLimit(), "the caller waited for the bus daemon");
        }
        QTRY_COMPARE(m_saver.inhibited.size(), 1);
        held.reset();
        QTRY_COMPARE(m_saver.uninhibited, m_saver.inhibited);
    }

private:
    FakeScreenSaver m_saver;
};

QTEST_GUILESS_MAIN(TestKeepAwake)
#include "tst_keep_awake.moc"
