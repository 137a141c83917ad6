// The settings and highlights tabs against korvel-local's demo account, in the layout of
// the platform the test runs as (KORVEL_PLATFORM=windows or android): every view loads
// without a QML warning, the tiles of the platform are there, the theme screen changes the
// root theme, the unlink dialog's Cancel leaves the switch on, and a highlight's title
// line opens its item at the highlight.
#include "ui_test_support.h"

#include "app/korvel_app.h"
#include "app/startup.h"
#include "core/clock.h"
#include "core/deployment_settings.h"
#include "core/platform.h"
#include "local_deployment.h"
#include "provider/authenticated_provider.h"
#include "provider/book_provider.h"
#include "provider/highlight_provider.h"
#include "provider/settings_provider.h"
#include "screens/settings/feedback/feedback_state.h"
#include "service/user_service.h"
#include "sync_wait.h"

#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QImage>
#include <QTest>

// QTest runs the slots in the order written, and they build on each other. The first opens the
// settings tab, the second leaves the app dark, the third works on that dark page and goes back to
// light, and the fourth adds a highlight of its own. Moving or running one alone can change what
// it finds.
class TestSettingsViews : public QObject
{
    Q_OBJECT

    LocalDeployment m_local{{QStringLiteral("--seed-demo"), QStringLiteral("demo@korvel.local")}};
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;
    // Both flags false stands for any other platform, which gets the bottom bar and "default-"
    // screenshots.
    bool m_windows = false;
    bool m_android = false;

    QQuickItem *find(const QString &name) { return UiTest::findItem(m_window, name); }
    // Waits for the window to settle and for the item to appear, clicks it, then waits for the
    // window to settle again, so the next line sees the result of the click.
    bool tap(const QString &name)
    {
        if (!UiTest::settle(m_window) || !QTest::qWaitFor([&] { return find(name) != nullptr; }, 10000))
            return false;
        UiTest::click(find(name));
        return UiTest::settle(m_window);
    }
    // "Settings" becomes "sideMenuSettings" on Windows and "bottomBarSettings" everywhere else.
    bool showTab(const QString &label)
    {
        return tap((m_windows ? QStringLiteral("sideMenu") : QStringLiteral("bottomBar")) + label);
    }
    // Puts the platform before the name, so runs as different platforms do not overwrite each
    // other's pictures: "settings" becomes "android-settings".
    QString shot(const QString &name) const
    {
        return (m_windows ? QStringLiteral("windows-") : m_android ? QStringLiteral("android-") : QStringLiteral("default-"))
            + name;
    }
    // "themeTile" is read from the item "themeTileValue". A missing item gives an empty string, so
    // the compare fails instead of the test crashing.
    QString tileValue(const QString &tile)
    {
        QQuickItem *value = find(tile + "Value");
        return value ? value->property("text").toString() : QString();
    }

private slots:
    void initTestCase()
    {
        m_windows = Platform::current() == Platform::Os::Windows;
        m_android = Platform::current() == Platform::Os::Android;
        UiTest::loadWebEngineModule(); // the highlights tab opens the document screen
        UiTest::prepareApplication();
        QVERIFY2(m_local.start(), qPrintable(m_local.errorString()));
        // Set before the app's providers are used for signing in, so that they talk to the local
        // server.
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
        // The menu bar reaching the new width shows that the layout has followed the resize.
        QTRY_COMPARE(find("customMenuBar")->width(), 1100.0);
        QVERIFY(UiTest::waitForFrame(m_window));
    }

    void init() { UiTest::failOnWarnings(); }

    void settingsTilesOfThePlatform()
    {
        QVERIFY(showTab("Settings"));
        QTRY_VERIFY(find("settingsPage"));
        QVERIFY(find("themeTile")); // the sections are there at once
        QVERIFY(find("signOutTile"));
        QTRY_VERIFY_WITH_TIMEOUT(find("notionTile"), 20000); // once the user is fetched
        QVERIFY(!find("settingsProgress"));
        QCOMPARE(tileValue("themeTile"), QStringLiteral("System"));
        // Comparing with the flag checks both directions: the tile must be there on Android and
        // must be absent elsewhere.
        QCOMPARE(find("eInkTile") != nullptr, m_android);
        QCOMPARE(find("feedbackTile") != nullptr, m_android);
        QVERIFY(find("storageTile"));
        QVERIFY(find("notionTile"));
        QVERIFY(find("signOutTile"));
        // The demo account starts without a Notion link; unlinkCancelLeavesTheSwitchOn adds one
        // later.
        QVERIFY(!find("notionTileSwitch")->property("checked").toBool());
        // The demo library is stored under the account: its storage use shows.
        QVERIFY(tileValue("storageTile").endsWith(QStringLiteral(" / 500 MB")));
        UiTest::screenshot(m_window, shot("settings"));
    }

    void themeScreenChangesTheRootTheme()
    {
        // Starts from the settings page that the test before left open.
        QVERIFY(tap("themeTile"));
        QTRY_VERIFY(find("themeScreen"));
        QVERIFY(UiTest::settle(m_window));
        QCOMPARE(tileValue("systemThemeTile"), "Based on " + Platform::currentName() + " theme");
        UiTest::screenshot(m_window, shot("theme-screen"));
        QVERIFY(tap("darkThemeTile"));
        QTRY_VERIFY(!find("themeScreen"));
        // In shownTheme 1 is dark and 0 is light. The root window, the stored setting and the
        // tile's text must all agree.
        QTRY_COMPARE(m_window->property("shownTheme").toInt(), 1);
        QCOMPARE(UiTest::settings().themeMode(), ThemeMode::dark);
        QTRY_COMPARE(tileValue("themeTile"), QStringLiteral("Dark"));
        QTest::qWait(300); // the theme's cross-fade
        UiTest::screenshot(m_window, shot("settings-dark"));
    }

    void unlinkCancelLeavesTheSwitchOn()
    {
        const QString grant = QStringLiteral(
            R"({"access_token":"secret_t","bot_id":"b","duplicated_template_id":"d","owner":{"type":"user"},)"
            R"("workspace_id":"w","workspace_icon":null,"workspace_name":"Demo"})");
        // Stores the link through the user service, not through the page, so the open page does
        // not show it yet.
        QVERIFY(syncWait(KorvelApp::instance().users().setCognitoAttribute(grant)));
        // Fetched afresh when the screen asks again: through the theme screen and back.
        QQuickItem *page = find("settingsPage");
        QVERIFY(page);
        QObject *state = nullptr;
        for (QObject *child : page->findChildren<QObject *>()) {
            // The state object is recognised by its class name, which needs no header for the
            // type.
            if (child->inherits("SettingsPageState"))
                state = child;
        }
        QVERIFY(state);
        // Makes the page's state fetch the user again; without it the switch would still show the
        // user from before the link was stored.
        QMetaObject::invokeMethod(state, "refreshUser");
        QTRY_VERIFY_WITH_TIMEOUT(find("notionTileSwitch") && find("notionTileSwitch")->property("checked").toBool(),
                                 20000);
        QVERIFY(tap("notionTileSwitch"));
        QTRY_VERIFY(find("unlinkQuestion"));
        UiTest::screenshot(m_window, shot("unlink-dialog-dark"));
        QVERIFY(tap("cancelUnlink"));
        QTRY_VERIFY(!find("unlinkQuestion"));
        QVERIFY(find("notionTileSwitch")->property("checked").toBool());
        // The switch alone could be right while the link was gone, so the user is fetched again to
        // see that it is still stored.
        QVERIFY(syncWait(KorvelApp::instance().users().getCurrentUser())->notionAuth);
        // The theme test left the app dark; the next tests start from light.
        UiTest::settings().updateThemeMode(ThemeMode::light);
        QTRY_COMPARE(m_window->property("shownTheme").toInt(), 0);
    }

    void highlightsTabOpensTheItemAtTheHighlight()
    {
        BookProvider *books = KorvelApp::instance().bookProvider();
        // The demo library holds three books, and the PDF can be picked only once they are loaded.
        QTRY_VERIFY_WITH_TIMEOUT(books->isLoaded() && books->books().size() == 3, 20000);
        std::optional<Book> pdf;
        for (const Book &book : books->books()) {
            if (book.type == BookType::PDF)
                pdf = book;
        }
        QVERIFY(pdf);
        HighlightProvider *highlights = KorvelApp::instance().highlightProvider();
        // The 2 before the slash in the coordinates is the page that the document must open at
        // near the end of this test.
        QVERIFY(syncWait(highlights->createHighlight(SelectionCoordsHighlight::create(
            pdf->author, pdf->fileName, pdf->title, QStringLiteral("[2/0.1,0.1,0.5,0.2]"),
            QStringLiteral("A sentence worth keeping."), *Clock::system()))));

        QVERIFY(showTab("Highlights"));
        QTRY_VERIFY(find("highlightsScreen"));
        QTRY_VERIFY(find("highlightCard"));
        QCOMPARE(find("highlightText")->property("text").toString(), QStringLiteral("A sentence worth keeping."));
        QCOMPARE(find("highlightTitleLine")->property("text").toString(), pdf->title + " by " + pdf->author);
        UiTest::screenshot(m_window, shot("highlights"));
        UiTest::settings().updateThemeMode(ThemeMode::dark);
        QTRY_COMPARE(m_window->property("shownTheme").toInt(), 1);
        QTest::qWait(300);
        UiTest::screenshot(m_window, shot("highlights-dark"));
        UiTest::settings().updateThemeMode(ThemeMode::light);
        QTRY_COMPARE(m_window->property("shownTheme").toInt(), 0);

        // Export: the menu offers all shown highlights and the one item; the save dialog
        // suggests a name.
        QVERIFY(tap("exportButton"));
        // The menu is looked up among QObject children, because its "opened" property is needed
        // and it is not searched for as a visible item.
        QObject *menu = find("highlightsScreen")->findChild<QObject *>("exportMenu");
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool()); // in place: its opening animation is over
        QTRY_VERIFY(find("exportAll"));
        // The shown highlights belong to a single book, so the menu has one entry for an item.
        QCOMPARE(UiTest::findAll(m_window->contentItem(), "exportItem").size(), 1);
        UiTest::screenshot(m_window, shot("export-menu"));
        QVERIFY(tap("exportItem"));
        QObject *dialog = nullptr;
        for (QObject *child : find("highlightsScreen")->findChildren<QObject *>()) {
            // The file dialog has no object name to search by here, so it is found by its class
            // name.
            if (child->inherits("QQuickFileDialog"))
                dialog = child;
        }
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("visible").toBool());
        QCOMPARE(dialog->property("selectedFile").toUrl().fileName(), pdf->title + " - Highlights.md");
        QVERIFY(UiTest::waitForFrame(m_window));
        UiTest::screenshot(m_window, shot("export-dialog"));
        // Dismisses the dialog by calling its method by name, so no file is chosen.
        QMetaObject::invokeMethod(dialog, "reject");
        QTRY_VERIFY(!dialog->property("visible").toBool());

        // Text that neither the highlight nor its title line contains, so the list must become
        // empty and show its message.
        UiTest::typeInto(find("searchField"), "zzzq");
        QTRY_VERIFY(!find("highlightCard"));
        QVERIFY(find("noHighlights"));
        // Clearing the property directly must bring the card back, as typing would.
        find("searchField")->setProperty("text", QString());
        QTRY_VERIFY(find("highlightCard"));

        QVERIFY(tap("highlightTitleLine"));
        QTRY_VERIFY(find("documentPage"));
        QObject *document = nullptr; // the page's state: it opens at the highlight's page
        for (QObject *child : find("documentPage")->findChildren<QObject *>()) {
            if (child->inherits("DocumentPageState"))
                document = child;
        }
        QVERIFY(document);
        // The long limit leaves time for the file to be fetched and opened; "2" is the page from
        // the highlight's coordinates.
        QTRY_COMPARE_WITH_TIMEOUT(document->property("pageField").toString(), QStringLiteral("2"), 30000);
        QVERIFY(UiTest::settle(m_window));
        UiTest::screenshot(m_window, shot("highlight-opened"));
        QVERIFY(tap("backButton"));
        QTRY_VERIFY(find("highlightsScreen"));
    }

    void feedbackOverlaySendsTheMarkedScreenshot()
    {
        if (!m_android)
            QSKIP("The Feedback tile is an Android tile");
        QList<FeedbackState::Mail> sent;
        QImage picture; // read while the composer has it: the file is gone afterwards
        // The composer takes the place of a mail program: it records the mail and reports success.
        // It captures local variables by reference, so it must not stay installed after this test.
        FeedbackState::setComposer([&](const FeedbackState::Mail &mail) {
            sent.append(mail);
            picture = QImage(mail.attachment);
            return true;
        });
        UiTest::settings().updateEInkMode(true); // the overlay offers red only
        QVERIFY(showTab("Settings"));
        QVERIFY(tap("feedbackTile"));
        QTRY_VERIFY(find("feedbackDrawArea"));
        QVERIFY(UiTest::settle(m_window));
        QQuickItem *area = find("feedbackDrawArea");
        // The press and moves are sent to the window, so the point 100,100 in the drawing area is
        // first mapped to window coordinates.
        const QPoint from = area->mapToScene(QPointF(100, 100)).toPoint();
        QTest::mousePress(m_window, Qt::LeftButton, {}, from);
        // Ten steps of 20,8 make a straight stroke that ends at 200,80 from its start. Step 5 is
        // the middle, 100,40, where the colour is checked below.
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(m_window, from + QPoint(20 * step, 8 * step));
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, from + QPoint(200, 80));
        UiTest::typeInto(find("feedbackText"), "The font is too small");
        QVERIFY(UiTest::waitForFrame(m_window));
        UiTest::screenshot(m_window, shot("feedback-eink"));
        QVERIFY(tap("feedbackSend"));
        QTRY_COMPARE(sent.size(), 1);
        QTRY_VERIFY(!find("feedbackDrawArea"));
        QCOMPARE(sent.first().body, QStringLiteral("The font is too small"));
        QVERIFY(!QFile::exists(sent.first().attachment));
        // Three picture pixels for each unit of the area: an area of 400 by 600 would give 1200 by
        // 1800.
        QCOMPARE(picture.size(), (area->size() * 3).toSize()); // drawn at pixel ratio 3
        // The stroke is in the picture: red about where it was drawn, and nowhere far from it.
        const auto redNear = [&](QPointF at) {
            // Maps a window point back into the area and scales it by 3 to a picture pixel. The
            // scan goes 24 pixels up and down in steps of 2, so the stroke may be up to 8 area
            // units off.
            const QPoint centre = (area->mapFromScene(at) * 3).toPoint();
            for (int dy = -24; dy <= 24; dy += 2) {
                const QColor pixel = picture.pixelColor(centre + QPoint(0, dy));
                // Asks for strong red with little green and blue, so a white background, which is
                // high in all three, does not count.
                if (pixel.red() > 200 && pixel.green() < 100 && pixel.blue() < 100)
                    return true;
            }
            return false;
        };
        QVERIFY(redNear(from + QPoint(100, 40)));
        // This point is 260 units below the stroke's middle, far outside the 8 units that the scan
        // allows.
        QVERIFY(!redNear(from + QPoint(100, 300)));
        // Replaced before the function returns, because the composer refers to sent and picture,
        // which end with it.
        FeedbackState::setComposer({});
        UiTest::settings().updateEInkMode(false);
    }

    void cleanupTestCase()
    {
        // Takes the window down while m_local still exists; left to its parent, the engine would
        // be deleted only after the members.
        delete m_engine;
        m_engine = nullptr;
    }
};

int main(int argc, char *argv[])
{
    // Both calls come before the application object: Qt WebEngine must be set up before it, and
    // the environment is then already in place when the application starts.
    Startup::initWebViews();
    UiTest::isolateEnvironment();
    QGuiApplication app(argc, argv);
    TestSettingsViews test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settings_views.moc"
