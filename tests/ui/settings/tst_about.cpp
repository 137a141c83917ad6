// "About Korvel", the last entry of the settings tab: it shows the version, opens a page
// with the version, the licence and the third-party notices exactly as in the repository's
// THIRD_PARTY_NOTICES (compiled into the app), and closes with its back button.
#include "ui_test_support.h"

#include "app/korvel_app.h"
#include "app/startup.h"
#include "core/deployment_settings.h"
#include "local_deployment.h"
#include "provider/authenticated_provider.h"
#include "sync_wait.h"

#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>

// Runs the real app root against a local server with a demo account. Sign-in and the main window
// are set up once, in initTestCase.
class TestAbout : public QObject
{
    Q_OBJECT

    LocalDeployment m_local{{QStringLiteral("--seed-demo"), QStringLiteral("demo@korvel.local")}};
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;

    QQuickItem *find(const QString &name) { return UiTest::findItem(m_window, name); }
    // Waits up to 10 seconds for the item to appear before clicking. False means that it never
    // appeared or that the window did not settle, so callers wrap it in QVERIFY.
    bool tap(const QString &name)
    {
        if (!UiTest::settle(m_window) || !QTest::qWaitFor([&] { return find(name) != nullptr; }, 10000))
            return false;
        UiTest::click(find(name));
        return UiTest::settle(m_window);
    }

private slots:
    void initTestCase()
    {
        UiTest::loadWebEngineModule(); // the frame keeps the other tabs alive
        UiTest::prepareApplication();
        QVERIFY2(m_local.start(), qPrintable(m_local.errorString()));
        // The app must know the local server's settings before its providers are asked to sign in.
        DeploymentSettings::setCurrent(DeploymentSettings::fromFile(m_local.deploymentFile()));
        const auto [email, password] = m_local.demoAccount();
        AuthenticatedProvider *auth = KorvelApp::instance().authenticatedProvider();
        // Signing in waits until the provider has finished starting and reports that nobody is
        // signed in.
        QTRY_VERIFY(auth->state() == AuthenticatedProvider::State::SignedOut);
        QVERIFY(syncWait(auth->login(email, password)));
        m_engine = new QQmlApplicationEngine(this);
        m_window = UiTest::startRoot(*m_engine);
        QVERIFY(m_window);
        m_window->resize(1100, 800);
        QTRY_VERIFY(find("customMenuBar"));
        // The bar's width shows that the resize has reached the QML layout; clicks made earlier
        // could use old positions.
        QTRY_COMPARE(find("customMenuBar")->width(), 1100.0);
        QVERIFY(UiTest::waitForFrame(m_window));
    }

    void init() { UiTest::failOnWarnings(); }

    void aboutPageShowsVersionLicenceAndNotices()
    {
        QFile notices(QStringLiteral(KORVEL_NOTICES_FILE));
        QVERIFY(notices.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString expected = QString::fromUtf8(notices.readAll());
        // Makes sure that the file holds real notices, since two empty texts would also compare
        // equal below.
        QVERIFY(expected.contains("- pdfjs-dist 3.11.174: Apache-2.0"));

        QVERIFY(tap("bottomBarSettings"));
        QTRY_VERIFY(find("settingsPage"));
        QTRY_VERIFY(find("aboutTile"));
        QCOMPARE(find("aboutTileValue")->property("text").toString(), QStringLiteral(KORVEL_VERSION));
        UiTest::screenshot(m_window, "settings-about-entry");
        QVERIFY(tap("aboutTile"));
        QTRY_VERIFY(find("aboutPage"));
        // The tile shows the bare version, the page puts "Version " before it; the compiler joins
        // the two literals.
        QCOMPARE(find("aboutVersion")->property("text").toString(), QStringLiteral("Version " KORVEL_VERSION));
        QVERIFY(find("aboutLicence")->property("text").toString().contains("GPL-3.0-or-later"));
        QTRY_COMPARE(find("aboutNotices")->property("text").toString(), expected);
        QVERIFY(UiTest::waitForFrame(m_window));
        UiTest::screenshot(m_window, "about");
        QVERIFY(tap("backButton"));
        QTRY_VERIFY(!find("aboutPage"));
        QVERIFY(find("settingsPage"));
    }

    void cleanupTestCase()
    {
        // The parent would delete the engine only in the QObject destructor, after m_local is
        // already gone. Deleting it here takes the window down while the local server object still
        // exists.
        delete m_engine;
        m_engine = nullptr;
    }
};

int main(int argc, char *argv[])
{
    // Qt WebEngine needs its set-up before the application object is made.
    Startup::initWebViews();
    QGuiApplication app(argc, argv);
    TestAbout test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_about.moc"
