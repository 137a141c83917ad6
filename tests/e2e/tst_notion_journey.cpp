// Linking Notion through korvel-local's stand-in for Notion's OAuth pages, driven through
// the real root: Allow turns the switch on (the grant is in the user's attributes), the
// unlink dialog's Yes turns it off, Deny shows the failure message; then sign-out
// returns to the gate and a restart finds no session.
#include "ui_test_support.h"

#include "app/korvel_app.h"
#include "app/startup.h"
#include "core/clock.h"
#include "core/deployment_settings.h"
#include "core/http_client.h"
#include "core/platform.h"
#include "core/preferences_store.h"
#include "core/snack_bar.h"
#include "local_deployment.h"
#include "provider/authenticated_provider.h"
#include "service/secret_store.h"
#include "service/user_service.h"
#include "sync_wait.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

class TestNotionJourney : public QObject
{
    Q_OBJECT

    LocalDeployment m_local{{QStringLiteral("--seed-demo"), QStringLiteral("demo@korvel.local")}};
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;

    QQuickItem *find(const QString &name) { return UiTest::findItem(m_window, name); }
    bool tap(const QString &name)
    {
        if (!UiTest::settle(m_window) || !QTest::qWaitFor([&] { return find(name) != nullptr; }, 20000))
            return false;
        UiTest::click(find(name));
        return UiTest::settle(m_window);
    }
    bool switchOn() { return find("notionTileSwitch") && find("notionTileSwitch")->property("checked").toBool(); }
    bool switchShown() { return find("notionTileSwitch") != nullptr; }
    // Presses a button of the stand-in's consent page once it has loaded (once: a second
    // press would answer an authorisation request that is already answered).
    bool press(const QString &decision)
    {
        QQuickItem *view = nullptr;
        if (!QTest::qWaitFor([&] { return (view = find("linkWebView")) != nullptr; }, 20000))
            return false;
        if (!QTest::qWaitFor([&] { return view->property("loadProgress").toInt() == 100
                                          && !view->property("loading").toBool(); }, 20000))
            return false;
        const QString script =
            QStringLiteral("document.querySelector('button[value=%1]').click()").arg(decision);
        QQmlExpression run(qmlContext(view), view, QStringLiteral("runJavaScript(\"%1\")").arg(script));
        run.evaluate();
        // The web view gives way to the progress indicator once the redirect is caught.
        return !run.hasError() && QTest::qWaitFor([&] { return !find("linkWebView"); }, 30000);
    }
    std::optional<User> freshUser() { return syncWait(KorvelApp::instance().users().getCurrentUser()); }

private slots:
    void initTestCase()
    {
        UiTest::prepareApplication();
        QVERIFY2(m_local.start(), qPrintable(m_local.errorString()));
        DeploymentSettings::setCurrent(DeploymentSettings::fromFile(m_local.deploymentFile()));
        const auto [email, password] = m_local.demoAccount();
        AuthenticatedProvider *auth = KorvelApp::instance().authenticatedProvider();
        QTRY_VERIFY(auth->state() == AuthenticatedProvider::State::SignedOut);
        QVERIFY(syncWait(auth->login(email, password)));
        m_engine = new QQmlApplicationEngine(this);
        m_window = UiTest::startRoot(*m_engine);
        QVERIFY(m_window);
        m_window->resize(1100, 800);
        QTRY_VERIFY(find("customMenuBar"));
        QTRY_COMPARE(find("customMenuBar")->width(), 1100.0);
        QVERIFY(UiTest::waitForFrame(m_window));
    }

    // Every warning fails, except the three QtWebEngine 6.4 prints when the link page
    // first registers its QML types, and the credential store's own report when the test
    // machine's keyring stops answering (the sign-out then goes on without it).
    void init()
    {
        QTest::failOnWarning(QRegularExpression(
            QStringLiteral("^(?!QWebEngine(CertificateError|FullScreenRequest|LoadingInfo) is neither a QObject"
                           "|No usable credential store|A session entry could not be removed).*"),
            QRegularExpression::DotMatchesEverythingOption));
    }
    void cleanup() { UiTest::describeFailure(m_window); }

    void allowLinksAndYesUnlinks()
    {
        QVERIFY(tap(Platform::current() == Platform::Os::Windows ? "sideMenuSettings" : "bottomBarSettings"));
        QTRY_VERIFY_WITH_TIMEOUT(switchShown(), 20000);
        QVERIFY(!switchOn());
        QVERIFY(tap("notionTileSwitch"));
        QTRY_VERIFY_WITH_TIMEOUT(find("linkPage"), 20000);
        QTest::qWait(1500); // the consent page draws
        UiTest::screenshot(m_window, "notion-consent");
        QVERIFY(press("allow"));
        QTRY_VERIFY_WITH_TIMEOUT(!find("linkPage"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(switchOn(), 20000);
        QVERIFY(!SnackBar::instance().isVisible());
        const auto linked = freshUser();
        QVERIFY(linked && linked->notionAuth);
        QCOMPARE(linked->notionAuth->workspaceName, QStringLiteral("Korvel Local"));
        QCOMPARE(linked->notionAuth->workspaceIcon, std::nullopt);
        UiTest::screenshot(m_window, "notion-linked");

        QVERIFY(tap("notionTileSwitch"));
        QTRY_VERIFY(find("unlinkQuestion"));
        QVERIFY(tap("confirmUnlink"));
        QTRY_VERIFY_WITH_TIMEOUT(!find("unlinkQuestion"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(switchShown() && !switchOn(), 20000);
        QVERIFY(!freshUser()->notionAuth);
        QTRY_VERIFY_WITH_TIMEOUT(m_local.analyticsEvents().contains("notion_sync_setup|initiated")
                                     && m_local.analyticsEvents().contains("notion_sync_setup|success")
                                     && m_local.analyticsEvents().contains("notion_sync_disable|success"),
                                 20000);
    }

    void denyShowsTheFailure()
    {
        QVERIFY(tap(Platform::current() == Platform::Os::Windows ? "sideMenuSettings" : "bottomBarSettings"));
        QTRY_VERIFY_WITH_TIMEOUT(switchShown() && !switchOn(), 20000);
        const int shown = SnackBar::instance().count();
        QVERIFY(tap("notionTileSwitch"));
        QTRY_VERIFY_WITH_TIMEOUT(find("linkPage"), 20000);
        QVERIFY(press("deny"));
        QTRY_VERIFY_WITH_TIMEOUT(!find("linkPage"), 30000);
        QTRY_VERIFY(SnackBar::instance().count() > shown);
        QCOMPARE(SnackBar::instance().text(), QStringLiteral("Failed to establish link to notion."));
        UiTest::screenshot(m_window, "notion-denied");
        QTRY_VERIFY_WITH_TIMEOUT(switchShown() && !switchOn(), 20000);
        QVERIFY(!freshUser()->notionAuth);
        QTRY_VERIFY_WITH_TIMEOUT(m_local.analyticsEvents().contains("notion_sync_setup|failure"), 20000);
    }

    void signOutReturnsToTheGateAndStays()
    {
        const auto restarted = [this] {
            UserService service(DeploymentSettings::current(), std::make_shared<HttpClient>(),
                                PreferencesStore::openOwn(), std::make_shared<KeychainSecretStore>(),
                                Clock::system());
            return syncWait(service.init());
        };
        QTRY_VERIFY_WITH_TIMEOUT(switchShown(), 20000); // no fetch under way: the list stays put
        QVERIFY(tap("signOutTile"));
        QTRY_COMPARE_WITH_TIMEOUT(KorvelApp::instance().authenticatedProvider()->state(),
                                  AuthenticatedProvider::State::SignedOut, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(find("loginButton"), 30000);
        QVERIFY(!find("customMenuBar"));
        QVERIFY(!restarted()); // what the next run's start-up finds: no session to restore
        QTRY_VERIFY_WITH_TIMEOUT(m_local.analyticsEvents().contains("logout|success"), 20000);
        // The whole journey reached Pinpoint in the order it was made.
        const QStringList expected{"screen_view|settings",        "notion_sync_setup|initiated", "notion_sync_setup|success",
                                   "notion_sync_disable|success", "notion_sync_setup|initiated", "notion_sync_setup|failure",
                                   "logout|success"};
        QCOMPARE(LocalDeployment::firstMissingInOrder(m_local.analyticsEvents(), expected), QString());
    }

    void cleanupTestCase()
    {
        delete m_engine;
        m_engine = nullptr;
    }
};

int main(int argc, char *argv[])
{
    Startup::initWebViews();
    UiTest::isolateEnvironment();
    QGuiApplication app(argc, argv);
    TestNotionJourney test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_notion_journey.moc"
