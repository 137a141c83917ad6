/*
 * Drives the application's QML root against a local deployment and checks the scene by item name:
 * sign-in choices, pushed screens, error display, theme, main frame and the Windows title strip.
 * The fixture starts the deployment once; the tests that load the root then build an engine of
 * their own, so no scene carries over. Theme, session and platform belong to the process, so the
 * tests that change them set them back at their end. The QTRY macros poll for what arrives through
 * the event loop, while a plain QVERIFY states what must hold at that moment.
 */
#include "ui_test_support.h"

#include "app/korvel_app.h"
#include "core/first_frame.h"
#include "core/deployment_settings.h"
#include "core/platform.h"
#include "local_deployment.h"
#include "provider/authenticated_provider.h"
#include "provider/settings_provider.h"
#include "service/user_service.h"
#include "sync_wait.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

// The application root and the sign-in gate as a user meets them.
class TestGate : public QObject
{
    Q_OBJECT

    LocalDeployment m_local;

public:
    // QTest calls this static hook before it constructs the application object, the last moment at
    // which the environment can still steer Qt's own start-up.
    static void initMain() { UiTest::isolateEnvironment(); }

private slots:
    void initTestCase()
    {
        UiTest::prepareApplication();
        // The deployment has to be running before its file is read, and its settings have to be
        // current before a test loads the root or asks KorvelApp for a service.
        QVERIFY2(m_local.start(), qPrintable(m_local.errorString()));
        DeploymentSettings::setCurrent(DeploymentSettings::fromFile(m_local.deploymentFile()));
    }

    // QTest forgets its fail-on-warning patterns when a test function ends, so they are set again
    // before each one; setting them once in initTestCase would cover too little.
    void init() { UiTest::failOnWarnings(); }

    void gateShowsProgressThenTheSignInChoices()
    {
        QQmlApplicationEngine engine;
        // Passing false returns before the window is exposed. With the default, the sign-in
        // choices could already be there and the checks for an empty scene below would fail.
        QQuickWindow *window = UiTest::startRoot(engine, false);
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Korvel"));
        // The window's first frame: its background alone; the gate comes once it is drawn.
        // Nothing is stored: then signed out.
        QVERIFY(!UiTest::findItem(window, "homePage"));
        QVERIFY(!UiTest::findItem(window, "navigator"));
        // Matches by type instead of object name, so a tool bar counts here whatever it is called.
        const auto isToolBar = [](QQuickItem *item) { return item->inherits("QQuickToolBar"); };
        QVERIFY(!UiTest::findItemIf(window->contentItem(), isToolBar));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(UiTest::findItem(window, "signUpButton"));
        QVERIFY(UiTest::findItem(window, "loginButton"));
        QVERIFY(UiTest::findItem(window, "gateAppBar"));
        QVERIFY(!UiTest::findItem(window, "gateProgress"));
        QVERIFY(!UiTest::findItem(window, "titleStrip"));
        QCOMPARE(UiTest::findItem(window, "signUpButton")->property("text").toString(), QStringLiteral("Sign Up"));
        QCOMPARE(UiTest::findItem(window, "loginButton")->property("text").toString(), QStringLiteral("Login"));
    }

    // The title column is not fetched in the test body: QTEST there compares the actual value with
    // the column of the current row.
    void choicesPushTheSignInScreens_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("title");
        QTest::newRow("login") << "loginButton" << "loginScreen" << "Login";
        QTest::newRow("sign up") << "signUpButton" << "signUpScreen" << "Sign Up";
    }

    void choicesPushTheSignInScreens()
    {
        QFETCH(QString, button);
        QFETCH(QString, screen);
        QQmlApplicationEngine engine;
        QQuickWindow *window = UiTest::startRoot(engine);
        QTRY_VERIFY(UiTest::findItem(window, button));
        UiTest::click(UiTest::findItem(window, button));
        QTRY_VERIFY(UiTest::findItem(window, screen));
        QTEST(UiTest::findItem(window, screen)->property("title").toString(), "title");
        // Polled because the home page may still be found while the push transition runs; the same
        // goes for the popped screen at the end.
        QTRY_VERIFY(!UiTest::findItem(window, "homePage"));

        // The button is looked up inside the pushed screen, so a button of the same name elsewhere
        // in the window cannot be clicked by mistake.
        UiTest::click(UiTest::findItem(UiTest::findItem(window, screen), "backButton"));
        QTRY_VERIFY(UiTest::findItem(window, "homePage"));
        QTRY_VERIFY(!UiTest::findItem(window, screen));
    }

    // A screen is pushed as itself (so it can close itself through StackView.view), stays
    // whole while its pop transition runs, and is deleted once it has left the stack.
    void poppedScreenIsReleasedAfterItsTransition()
    {
        QQmlApplicationEngine engine;
        QQuickWindow *window = UiTest::startRoot(engine);
        QTRY_VERIFY(UiTest::findItem(window, "loginButton"));
        UiTest::click(UiTest::findItem(window, "loginButton"));
        QTRY_VERIFY(UiTest::findItem(window, "loginScreen"));
        // The push has to be over first: the busy check further down is meant to see the pop
        // transition, not the rest of this one.
        QVERIFY(UiTest::settle(window));
        // A QPointer turns null when the item is deleted, which tells a released screen from one
        // that is merely hidden.
        QPointer<QQuickItem> screen = UiTest::findItem(window, "loginScreen");
        QQuickItem *navigator = UiTest::findItem(window, "navigator");
        QCOMPARE(navigator->property("currentItem").value<QQuickItem *>(), screen.data());

        // Evaluated in the screen's own context with the screen as scope object, so the attached
        // StackView property is the one of this screen, as in a handler written inside it.
        QQmlExpression close(qmlContext(screen), screen, QStringLiteral("StackView.view.pop()"));
        close.evaluate();
        QVERIFY2(!close.hasError(), qPrintable(close.error().toString()));
        QVERIFY(navigator->property("busy").toBool()); // the pop transition runs
        QVERIFY(screen);
        // Ends on whichever comes first, the end of the transition or the deletion. If the screen
        // went first, busy is still true and the next check fails with its message.
        QVERIFY(QTest::qWaitFor([&] { return !navigator->property("busy").toBool() || !screen; }, 5000));
        QVERIFY2(!navigator->property("busy").toBool(), "deleted while its exit transition ran");
        QTRY_VERIFY(!screen);
        QVERIFY(UiTest::findItem(window, "homePage"));
    }

    // An answer that closes its screen closes that screen and what was opened over it,
    // never whatever happens to be on top: a login answered while "Forgot Password" is
    // open leaves the gate, not a login form over the frame.
    void anAnswerClosesTheScreenThatAsked()
    {
        QQmlApplicationEngine engine;
        QQuickWindow *window = UiTest::startRoot(engine);
        QTRY_VERIFY(UiTest::findItem(window, "loginButton"));
        UiTest::click(UiTest::findItem(window, "loginButton"));
        QTRY_VERIFY(UiTest::findItem(window, "loginScreen"));
        QVERIFY(UiTest::settle(window));
        QPointer<QQuickItem> login = UiTest::findItem(window, "loginScreen");
        UiTest::click(UiTest::findItem(login, "forgotPasswordButton"));
        QTRY_VERIFY(UiTest::findItem(window, "forgotPasswordScreen"));
        QVERIFY(UiTest::settle(window));
        QQuickItem *navigator = UiTest::findItem(window, "navigator");
        // Home page, login screen and forgot-password screen make three; the answer below has to
        // take off the upper two at once, leaving one.
        QCOMPARE(navigator->property("depth").toInt(), 3);

        QObject *loginState = nullptr;
        // findChildren searches the whole subtree, and matching by class name spares this test the
        // header of the state class.
        for (QObject *child : login->findChildren<QObject *>()) {
            if (child->inherits("LoginScreenState"))
                loginState = child;
        }
        QVERIFY(loginState);
        // Signals can be invoked by name like other meta-methods, so this emits the answer without
        // a request to the deployment.
        QMetaObject::invokeMethod(loginState, "loggedIn"); // the answer to a login sent before
        QTRY_COMPARE(navigator->property("depth").toInt(), 1);
        QTRY_VERIFY(!login);
        QVERIFY(UiTest::findItem(window, "homePage"));

        // A screen already gone closes nothing.
        QVERIFY(UiTest::settle(window));
        QTRY_VERIFY(UiTest::findItem(window, "signUpButton"));
        UiTest::click(UiTest::findItem(window, "signUpButton"));
        QTRY_COMPARE(navigator->property("depth").toInt(), 2);
        QVERIFY(UiTest::settle(window));
        // QML functions with untyped parameters take QVariant arguments, hence the wrapped null
        // pointer. The depth has to stay 2; a pop of whatever is on top would make it 1.
        QMetaObject::invokeMethod(navigator, "popScreen", Q_ARG(QVariant, QVariant::fromValue<QObject *>(nullptr)));
        QCOMPARE(navigator->property("depth").toInt(), 2);
    }

    void screenThatCannotBeBuiltShowsTheErrorDisplay()
    {
        QQmlApplicationEngine engine;
        QQuickWindow *window = UiTest::startRoot(engine);
        QQuickItem *navigator = nullptr;
        // The assignment inside the macro keeps the pointer found by the successful poll; the
        // extra parentheses mark it as intended.
        QTRY_VERIFY((navigator = UiTest::findItem(window, "navigator")));
        // Has to come before the push. It exempts this one warning from the rule set in init() and
        // also fails the test if the message never arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot build .*Missing.qml"));
        QMetaObject::invokeMethod(navigator, "pushScreen", Q_ARG(QVariant, QUrl("qrc:/Missing.qml")),
                                  Q_ARG(QVariant, QVariant()));
        // Read without polling: the replacement item has to be current by the time pushScreen
        // returns.
        QQuickItem *current = navigator->property("currentItem").value<QQuickItem *>();
        QVERIFY(current);
        QVERIFY(current->property("text").toString().contains("Missing.qml"));
    }

    void themeFollowsTheSettingsWithAShortFade()
    {
        QQmlApplicationEngine engine;
        QQuickWindow *window = UiTest::startRoot(engine);
        QCOMPARE(window->property("shownTheme").toInt(), 0);
        const QColor light = window->color();

        UiTest::settings().updateThemeMode(ThemeMode::dark);
        // The setting changes at once but the window follows through a fade, so shownTheme is
        // polled: 0 stands for light, 1 for dark.
        QTRY_COMPARE(window->property("shownTheme").toInt(), 1);
        QVERIFY(window->color().lightness() < light.lightness());

        UiTest::settings().updateThemeMode(ThemeMode::light);
        QTRY_COMPARE(window->property("shownTheme").toInt(), 0);
        // Compared exactly and without polling, so the light colour has to be fully back when
        // shownTheme returns to 0. Ending on light also leaves the shared settings as later tests
        // expect them.
        QCOMPARE(window->color(), light);
    }

    // What tells the root that its window has drawn: the first frame the window reports,
    // taken up once.
    void firstFrameIsTakenUpOnce()
    {
        QQuickWindow window; // never shown: it has drawn nothing until it says so
        FirstFrame first;
        first.setWindow(&window);
        QSignalSpy drawn(&first, &FirstFrame::drawnChanged);
        // Gives the event loop time to deliver a premature report; without the wait the check
        // below could pass too early.
        QTest::qWait(50);
        QVERIFY(!first.drawn());
        emit window.frameSwapped();
        QTRY_VERIFY(first.drawn());
        emit window.frameSwapped(); // later frames change nothing
        QTest::qWait(50);
        // Two frames were swapped, yet the signal may have been emitted just once.
        QCOMPARE(drawn.size(), 1);
    }

    void loginShowsTheMainFrameAndLogoutTheChoices()
    {
        const QString email = QStringLiteral("gate@example.com"), password = QStringLiteral("Correct-Horse-9");
        UserService &service = KorvelApp::instance().users();
        syncWait(service.signUp(email, password, QStringLiteral("Gate")));
        // The account has to be confirmed before it can log in; the local deployment keeps the
        // code it would otherwise have sent out.
        QVERIFY(syncWait(service.confirmAccount(email, m_local.latestCode(email, "confirm_sign_up"))));

        QQmlApplicationEngine engine;
        QQuickWindow *window = UiTest::startRoot(engine);
        QTRY_VERIFY(UiTest::findItem(window, "loginButton"));

        AuthenticatedProvider *provider = KorvelApp::instance().authenticatedProvider();
        // Logs in through the provider and not through the form, so the frame can appear only
        // because the root follows the provider's state.
        QVERIFY(syncWait(provider->login(email, password)));
        QTRY_VERIFY(UiTest::findItem(window, "customMenuBar"));
        QVERIFY(!UiTest::findItem(window, "loginButton"));

        syncWait(provider->logout());
        QTRY_VERIFY(UiTest::findItem(window, "loginButton"));
        QVERIFY(!UiTest::findItem(window, "customMenuBar"));
    }

    void windowsHasItsOwnTitleStrip()
    {
        // The variable is set first, then the platform is reset, and both happen before the root
        // loads, because the window flags are checked right after start-up. The end of the test
        // undoes it in the same order.
        qputenv("KORVEL_PLATFORM", "windows");
        Platform::reset();
        QQmlApplicationEngine engine;
        QQuickWindow *window = UiTest::startRoot(engine);
        QVERIFY(window->flags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(window->isVisible()); // start-up shows it once centred
        QQuickItem *strip = nullptr;
        QTRY_VERIFY((strip = UiTest::findItem(window, "titleStrip")));
        QTRY_VERIFY(UiTest::findItem(window, "loginButton"));
        // The strip lies over the top of the scene, so content has to start at or below its
        // height, here 32.
        QVERIFY(UiTest::findItem(window, "loginButton")->mapToScene({0, 0}).y() >= strip->height());
        QCOMPARE(strip->height(), 32.0); // no caption metrics off Windows: the fallback

        // Edges and corners resize the frameless window, with the cursors of the system.
        const QList<std::tuple<const char *, Qt::CursorShape, QPointF>> edges{
            {"resizeLeft", Qt::SizeHorCursor, {0, 0.5}},        {"resizeRight", Qt::SizeHorCursor, {1, 0.5}},
            {"resizeTop", Qt::SizeVerCursor, {0.5, 0}},         {"resizeBottom", Qt::SizeVerCursor, {0.5, 1}},
            {"resizeTopLeft", Qt::SizeFDiagCursor, {0, 0}},     {"resizeBottomRight", Qt::SizeFDiagCursor, {1, 1}},
            {"resizeTopRight", Qt::SizeBDiagCursor, {1, 0}},    {"resizeBottomLeft", Qt::SizeBDiagCursor, {0, 1}}};
        for (const auto &[name, cursor, where] : edges) {
            QQuickItem *edge = UiTest::findItem(window, name);
            QVERIFY2(edge, name);
            QCOMPARE(edge->property("cursorShape").toInt(), int(cursor));
            // Fractions become scene points on the outermost pixels: in a window 800 wide, 0 gives
            // x = 0, 0.5 gives 399.5 and 1 gives 799, which is still inside.
            const QPointF point(where.x() * (window->width() - 1), where.y() * (window->height() - 1));
            QVERIFY2(edge->contains(edge->mapFromScene(point)), name);
        }

        // Button, strip, strip, button: each control is tried in both directions, once to maximise
        // and once to restore.
        UiTest::click(UiTest::findItem(window, "maximizeButton"));
        QTRY_VERIFY(window->windowStates().testFlag(Qt::WindowMaximized));
        QTRY_VERIFY(!UiTest::findItem(window, "resizeRight")); // a maximised window has no edges
        UiTest::doubleClick(strip);
        QTRY_VERIFY(!window->windowStates().testFlag(Qt::WindowMaximized));
        UiTest::doubleClick(strip);
        QTRY_VERIFY(window->windowStates().testFlag(Qt::WindowMaximized));
        UiTest::click(UiTest::findItem(window, "maximizeButton"));
        QTRY_VERIFY(!window->windowStates().testFlag(Qt::WindowMaximized));

        UiTest::click(UiTest::findItem(window, "closeButton"));
        QTRY_VERIFY(!window->isVisible());
        qunsetenv("KORVEL_PLATFORM");
        Platform::reset();
    }
};

// Supplies main(), which runs initMain() before it creates the application. The moc file is
// included below because the Q_OBJECT class lives in a source file.
QTEST_MAIN(TestGate)
#include "tst_gate.moc"
