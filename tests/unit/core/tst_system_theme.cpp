// The OS colour-scheme preference through a desktop portal on a private session bus: read
// at start, followed when it changes, and nothing known without a portal.
#include "core/system_theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

// Answers for the portal on the bus. The class info sets the interface name under which the slots
// are exported; without it Qt would derive one from the class name.
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Read returns whatever is here at the time of the call. Changing it sends no signal; announce
    // does that.
    uint scheme = 0;

public slots:
    QDBusVariant Read(const QString &nameSpace, const QString &key)
    {
        if (nameSpace != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QString());
        // The portal's Read wraps the value twice.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }
};

class TestSystemTheme : public QObject
{
    Q_OBJECT

    FakePortal m_portal;

    // Sends the change signal without touching m_portal.scheme, and wraps the value once where
    // Read wraps it twice.
    static void announce(uint scheme)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(scheme));
        QVERIFY(QDBusConnection::sessionBus().send(signal));
    }

private slots:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QFAIL("this test runs inside dbus-run-session");
    }

    // Must stay ahead of the tests that publish the portal: Qt Test runs the slots in the order of
    // declaration, and nothing takes the portal down again.
    void withoutAPortalNothingIsKnown()
    {
        SystemTheme theme;
        QVERIFY(!theme.prefersDark());
    }

    // Only 1 and 2 express a preference; 0 and a number such as 7 both leave the optional empty.
    void schemeIsReadAtStart_data()
    {
        QTest::addColumn<uint>("scheme");
        QTest::addColumn<int>("expected"); // -1 nothing, 0 light, 1 dark
        QTest::newRow("prefers dark") << 1u << 1;
        QTest::newRow("prefers light") << 2u << 0;
        QTest::newRow("no preference") << 0u << -1;
        QTest::newRow("unknown value") << 7u << -1;
    }
    void schemeIsReadAtStart()
    {
        QFETCH(uint, scheme);
        QFETCH(int, expected);
        publishPortal();
        // Set before the theme is constructed, since the value is read at the start.
        m_portal.scheme = scheme;
        SystemTheme theme;
        QCOMPARE(theme.prefersDark().has_value(), expected >= 0);
        if (expected >= 0)
            QCOMPARE(*theme.prefersDark(), expected == 1);
    }

    void changesAreFollowed()
    {
        publishPortal();
        m_portal.scheme = 2;
        SystemTheme theme;
        QCOMPARE(theme.prefersDark(), std::optional<bool>(false));
        QSignalSpy changed(&theme, &SystemTheme::changed);
        // The portal's own value stays 2, so reading it again would still give light. Dark can
        // only come from the value inside the signal.
        announce(1);
        // The signal travels over the bus and arrives through the event loop, so the check is
        // repeated until it holds or times out.
        QTRY_COMPARE(theme.prefersDark(), std::optional<bool>(true));
        QCOMPARE(changed.count(), 1);
        announce(0);
        // Going back to 0 clears the preference and does not turn it into light.
        QTRY_VERIFY(!theme.prefersDark());
    }

private:
    void publishPortal()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
        bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &m_portal, QDBusConnection::ExportAllSlots);
    }
};

QTEST_GUILESS_MAIN(TestSystemTheme)
#include "tst_system_theme.moc"
