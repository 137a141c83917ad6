#include "service/secret_store.h"
#include "sync_wait.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// A Secret Service that takes the bus name and never answers a call: what a hung keyring
// daemon looks like from the app.
class SilentSecretService : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override
    {
        ++calls;
        return true; // taken, never answered
    }
    int calls = 0;
};
} // namespace

// Runs inside its own D-Bus session (dbus-run-session) with no keyring daemon.
class TestKeychainStall : public QObject
{
    Q_OBJECT

    SilentSecretService m_service;

private slots:
    void initTestCase()
    {
        auto bus = QDBusConnection::sessionBus();
        QVERIFY2(bus.isConnected(), "no session bus: run inside dbus-run-session");
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.secrets")));
        QVERIFY(bus.registerVirtualObject(QStringLiteral("/"), &m_service, QDBusConnection::SubPath));
    }

    // A login writes its tokens and must go on: the store gives up on the silent service,
    // keeps the session for this run, and leaves removals for a later run.
    void aSilentStoreIsGivenUpNotWaitedFor()
    {
        KeychainSecretStore store(QStringLiteral("KorvelTest"), 1s);
        syncWait(store.write(QStringLiteral("k.idToken"), QStringLiteral("\"t\"")), 15000);
        QVERIFY(m_service.calls > 0);
        QVERIFY(store.keepsForThisRunOnly());
        QCOMPARE(syncWait(store.read(QStringLiteral("k.idToken")), 15000), QStringLiteral("\"t\""));

        const int callsBefore = m_service.calls;
        QCOMPARE(syncWait(store.remove(QStringLiteral("k.idToken")), 15000), false);
        QCOMPARE(m_service.calls, callsBefore);
        QVERIFY(!syncWait(store.read(QStringLiteral("k.idToken")), 15000));
    }
};

QTEST_GUILESS_MAIN(TestKeychainStall)
#include "tst_keychain_stall.moc"
