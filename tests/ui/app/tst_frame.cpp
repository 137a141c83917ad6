// The signed-in app against korvel-local's demo library, in the layout of the platform
// the test runs as (KORVEL_PLATFORM=windows or the default): every view loads without a
// QML warning, covers come through the cache, the detail page opens and opens its item,
// and the tabs keep (Windows) or cover (elsewhere) the pages pushed from them.
#include "ui_test_support.h"

#include "app/korvel_app.h"
#include "app/startup.h"
#include "core/clock.h"
#include "core/deployment_settings.h"
#include "core/navigation.h"
#include "core/platform.h"
#include "local_deployment.h"
#include "models/highlight.h"
#include "provider/authenticated_provider.h"
#include "provider/book_provider.h"
#include "provider/highlight_provider.h"
#include "provider/settings_provider.h"
#include "core/snack_bar.h"
#include "service/book_service.h"
#include "service/cache/s3_cache_manager.h"
#include "sync_wait.h"

#include <QAccessible>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <memory>

// Drives one app window through the whole test run against a local server that holds a three-item
// demo library. Qt Test runs the private slots in the order they are declared, and they share the
// engine, the window, the account and the settings, so a function starts from what the one before
// it left on screen. The order matters: the detail page opened in one function is the start of the
// next, the checks for exactly three items come before the uploads, and signing out comes near the
// end. The helpers look items up by object name, wait for page transitions to end and click as a
// user would.
class TestFrame : public QObject
{
    Q_OBJECT

    LocalDeployment m_local{{QStringLiteral("--seed-demo"), QStringLiteral("demo@korvel.local")}};
    // Null until initTestCase and again after cleanupTestCase, which deletes it by hand although
    // it also has this object as its parent.
    QQmlApplicationEngine *m_engine = nullptr;
    // Not deleted by this class; it must not be used once m_engine is gone.
    QQuickWindow *m_window = nullptr;
    // Set once, before the window is built. It decides which of the side menu and the bottom bar
    // must be there and which prefix the screenshots get.
    bool m_windows = false;

    // Searches afresh on each call, so no pointer is kept across a page change. Null means that
    // nothing was found, and the tests use that to check that a page or a mark is gone.
    QQuickItem *find(const QString &name) { return UiTest::findItem(m_window, name); }
    // Taps the item once no page is moving, and waits until none is.
    bool tap(const QString &name)
    {
        // The wait comes before the lookup: during a transition two pages can be present and the
        // item can still be moving, so a click aimed at its middle could miss.
        if (!UiTest::settle(m_window))
            return false;
        QQuickItem *item = find(name);
        if (!item)
            return false;
        UiTest::click(item);
        // True says that the click was sent and the stacks are at rest, not that the click had the
        // wanted effect. Callers check that themselves, mostly with a QTRY_ macro.
        return UiTest::settle(m_window);
    }
    // The prefix keeps the two layouts apart, so runs of both into one folder do not overwrite
    // each other: "library" becomes "windows-library" or "default-library".
    QString shot(const QString &name) const
    {
        return (m_windows ? QStringLiteral("windows-") : QStringLiteral("default-")) + name;
    }

    void pop(QQuickItem *navigator)
    {
        // Evaluated as QML text with the navigator as the scope object, so "pop()" resolves to the
        // navigator's own method without its C++ type being needed here.
        QQmlExpression pop(qmlContext(navigator), navigator, QStringLiteral("pop()"));
        pop.evaluate();
        // QVERIFY2 returns from this helper only. The failure is recorded, but the calling test
        // function carries on with its next line.
        QVERIFY2(!pop.hasError(), qPrintable(pop.error().toString()));
    }

    // The frame's state object.
    QObject *menuState()
    {
        // With no frame on screen the loop runs over an empty list and the answer is null, as it
        // is when the frame has no such child.
        QQuickItem *frame = find("customMenuBar");
        for (QObject *child : frame ? frame->findChildren<QObject *>() : QList<QObject *>()) {
            // Matched by class name, which needs no header of that class. The search goes through
            // QObject children, so it also reaches an object that is not a visual item.
            if (child->inherits("CustomMenuBarState"))
                return child;
        }
        return nullptr;
    }
    // The upload picker that is open: the desktop's file dialog or the app's own picker.
    QObject *openPicker()
    {
        // Filled in by the polling below. It stays null if no picker turns visible within
        // qWaitFor's default of five seconds.
        QObject *open = nullptr;
        (void)QTest::qWaitFor([&] { // nothing found is told by the null answer
            // Goes by the visible property and not by mere existence, as a picker object can exist
            // while closed. The frame must be on screen when this is called.
            for (QObject *child : find("customMenuBar")->findChildren<QObject *>("uploadPicker")) {
                if (child->property("visible").toBool())
                    open = child;
            }
            return open != nullptr;
        });
        return open;
    }

    // The demo library's EPUB as a file on this computer (fetched through the cache), or
    // nothing when there is none.
    static QString demoEpubFile()
    {
        // Takes the first EPUB in the provider's order. Once ownPickerUploadsSeveralFiles has run
        // there are three, but two of them are copies of the third, so any of them serves as a
        // source.
        for (const Book &book : KorvelApp::instance().bookProvider()->books()) {
            if (book.type == BookType::EPUB)
                return syncWait(KorvelApp::instance().bookService()->getFile(book.bookFileKey));
        }
        return {};
    }

    // Waits for the full grid and does not navigate to it. Three is the size of the demo library,
    // so this holds only with no filter set and before the upload tests add books; the functions
    // after those do not call it.
    bool showLibrary()
    {
        return QTest::qWaitFor([this] { return UiTest::findAll(m_window->contentItem(), "bookCell").size() == 3; },
                               20000);
    }

private slots:
    void initTestCase()
    {
        m_windows = Platform::current() == Platform::Os::Windows;
        // Has to come before prepareApplication, which makes warnings fail the set-up; loading the
        // module can print some of its own.
        UiTest::loadWebEngineModule();
        UiTest::prepareApplication();
        QVERIFY2(m_local.start(), qPrintable(m_local.errorString()));
        // Set once the local server runs and before the login below, so that the demo account is
        // looked for on that server.
        DeploymentSettings::setCurrent(DeploymentSettings::fromFile(m_local.deploymentFile()));
        const auto [email, password] = m_local.demoAccount();
        // Without a password there is no account to sign in with, so the set-up stops here and not
        // at a login error further down.
        QVERIFY(!password.isEmpty());
        AuthenticatedProvider *auth = KorvelApp::instance().authenticatedProvider();
        QTRY_VERIFY(auth->state() == AuthenticatedProvider::State::SignedOut); // the first check has answered
        // Signing in before the root is loaded means the signed-out gate is never built at start.
        // signedOutGateAndTheSignInScreens relies on this when it expects no "home" view so far.
        QVERIFY(syncWait(auth->login(email, password)));
        m_engine = new QQmlApplicationEngine(this);
        m_window = UiTest::startRoot(*m_engine);
        QVERIFY(m_window);
        // A fixed size keeps the layout and the screenshots the same from run to run. Later
        // positions are still worked out from the window's real width and height.
        m_window->resize(1100, 800);
    }

    // Qt Test calls this before each test function and again before each row of a data-driven one.
    void init() { UiTest::failOnWarnings(); }

    void libraryShowsTheDemoItemsWithTheirCovers()
    {
        QTRY_VERIFY(find("customMenuBar"));
        // The two bars exclude each other: the one of this layout must be there and, on the next
        // line, the other must not.
        QVERIFY(find(m_windows ? "sideMenu" : "bottomBar"));
        QVERIFY(!find(m_windows ? "bottomBar" : "sideMenu"));
        QVERIFY(showLibrary());
        // Each cover went through the cache (signed GET) and is drawn.
        for (const Book &book : KorvelApp::instance().bookProvider()->books()) {
            // The key is optional, so it is checked before the next line dereferences it.
            QVERIFY(book.coverFileKey);
            QTRY_VERIFY(KorvelApp::instance().cache()->cachedFile(*book.coverFileKey));
        }
        for (QQuickItem *cover : UiTest::findAll(m_window->contentItem(), "gridCover")) {
            QTRY_COMPARE(cover->property("status").toInt(), 1); // Image.Ready
            // An "image" address is answered by an image provider registered with the engine, so
            // this shows that the cover is not loaded straight from a file or the network.
            QVERIFY(cover->property("source").toUrl().scheme() == QLatin1String("image"));
        }
        UiTest::screenshot(m_window, shot("library"));
    }

    // The theme is a setting shared by the whole run, so the function ends by going back to the
    // library and to light, and waits until the window shows it.
    void darkTheme()
    {
        UiTest::settings().updateThemeMode(ThemeMode::dark);
        // Read from the window and not from the settings, to prove that the change reached the
        // root: 1 is dark, 0 is light.
        QTRY_COMPARE(m_window->property("shownTheme").toInt(), 1);
        QTest::qWait(300); // the theme's cross-fade
        UiTest::screenshot(m_window, shot("library-dark"));
        const QList<QQuickItem *> cells = UiTest::findAll(m_window->contentItem(), "bookCell");
        QVERIFY(!cells.isEmpty());
        UiTest::click(cells.last());
        QTRY_VERIFY(find("detailPage"));
        QVERIFY(UiTest::settle(m_window));
        QTest::qWait(400); // the cover's flight
        UiTest::screenshot(m_window, shot("detail-dark"));
        QVERIFY(tap("backButton"));
        QTRY_VERIFY(!find("detailPage"));
        UiTest::settings().updateThemeMode(ThemeMode::light);
        QTRY_COMPARE(m_window->property("shownTheme").toInt(), 0);
    }

    void searchFiltersTheGrid()
    {
        QQuickItem *search = find("searchField");
        QVERIFY(search);
        // No demo item matches these letters, so the grid gives way to its empty view.
        UiTest::typeInto(search, "zzzq");
        QTRY_VERIFY(find("noBooks"));
        // Cleared through the property, without key events, so the filter has to follow the text
        // itself for the three items to come back.
        search->setProperty("text", QString());
        QVERIFY(showLibrary());
    }

    // A screen reader finds a name for every control of each tab and of the detail page:
    // icon-only buttons, the tabs, the covers ("Title by Author"), the fields.
    void everyControlHasAName()
    {
        // Switched on before the first look at the tree. On a platform without accessibility the
        // function fails here and does not pass with nothing checked.
        QVERIFY(UiTest::enableAccessibility());
        QVERIFY(showLibrary());
        QVERIFY(UiTest::settle(m_window));
        QStringList unnamed = UiTest::unnamedControls(m_window);
        QVERIFY2(unnamed.isEmpty(), qPrintable("library: " + unnamed.join("; ")));

        // The covers read as buttons named by title and author.
        int covers = 0;
        // A std::function, since a lambda held in auto cannot call itself by name. A QCOMPARE that
        // fails inside leaves only the current call of the walk, but the function is still marked
        // as failed.
        const std::function<void(QAccessibleInterface *)> visit = [&](QAccessibleInterface *node) {
            if (node->object() && node->object()->objectName() == QLatin1String("bookCell")) {
                ++covers;
                const Book book = node->object()->property("book").value<Book>();
                QCOMPARE(node->role(), QAccessible::Button);
                QCOMPARE(node->text(QAccessible::Name), book.title + " by " + book.author);
            }
            for (int i = 0; i < node->childCount(); ++i)
                visit(node->child(i));
        };
        visit(QAccessible::queryAccessibleInterface(m_window));
        // The checks above run only for nodes that are found, so a walk that met no cover would
        // pass without this count.
        QCOMPARE(covers, 3);

        UiTest::click(UiTest::findAll(m_window->contentItem(), "bookCell").first());
        QTRY_VERIFY(find("openButton"));
        QVERIFY(UiTest::settle(m_window));
        unnamed = UiTest::unnamedControls(m_window);
        QVERIFY2(unnamed.isEmpty(), qPrintable("detail page: " + unnamed.join("; ")));
        QVERIFY(tap("backButton"));
        QTRY_VERIFY(!find("detailPage"));

        // A highlight, so that the highlights tab shows a card.
        const QList<Book> books = KorvelApp::instance().bookProvider()->books();
        // The iterator points into the local list above, which stays alive to the end of the
        // function; the highlight calls further down still use it.
        const auto epub = std::find_if(books.cbegin(), books.cend(), [](const Book &b) { return b.type == BookType::EPUB; });
        QVERIFY(epub != books.cend());
        // The CFI is a range: a common path, then a start and an end, here characters 0 to 5 of
        // one text node. The words are given separately and need not fit the range, as the test
        // compares only what the card shows.
        auto made = CfiHighlight::create(epub->author, epub->fileName, epub->title,
                                         QStringLiteral("epubcfi(/6/2!/4/2,/1:0,/1:5)"), QStringLiteral("Marked words"),
                                         *Clock::system());
        QVERIFY(syncWait(KorvelApp::instance().highlightProvider()->createHighlight(made)));

        QObject *state = menuState();
        // Tab indices count from 0, so 2 is the tab with the highlight card, the one that Ctrl+3
        // reaches in the keyboard test.
        for (int tab : {2, 3}) {
            // Called by name, so Q_ARG has to give the exact parameter type of the method; a
            // mismatch would only print a warning and not call it.
            QMetaObject::invokeMethod(state, "selectTab", Q_ARG(int, tab));
            QVERIFY(UiTest::settle(m_window));
            QTest::qWait(200);
            unnamed = UiTest::unnamedControls(m_window);
            QVERIFY2(unnamed.isEmpty(), qPrintable(QStringLiteral("tab %1: ").arg(tab) + unnamed.join("; ")));
            if (tab == 2) {
                // The card reads as its words, with when and where; its title line opens the item.
                QTRY_VERIFY(find("highlightCard"));
                QAccessibleInterface *card = QAccessible::queryAccessibleInterface(find("highlightCard"));
                QVERIFY(card);
                QCOMPARE(card->role(), QAccessible::ListItem);
                QCOMPARE(card->text(QAccessible::Name), QStringLiteral("Marked words"));
                QVERIFY(card->text(QAccessible::Description).contains(epub->title));
                QAccessibleInterface *line = QAccessible::queryAccessibleInterface(find("highlightOpen"));
                QCOMPARE(line->role(), QAccessible::Link);
                QVERIFY(line->text(QAccessible::Name).startsWith(QStringLiteral("Open ")));
            }
        }
        // Item and position together pick out the highlight made above. Removing it leaves the
        // later functions without a card of this one's making.
        syncWait(KorvelApp::instance().highlightProvider()->deleteHighlight(epub->fileName, made->position));
        QMetaObject::invokeMethod(state, "selectTab", Q_ARG(int, 0));
        QVERIFY(showLibrary());
    }

    // The kind tabs above the grid let through one kind at a time; "All" brings back every item.
    void kindTabsFilterTheGrid_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QStringList>("types");
        QTest::newRow("books") << "kind_books" << QStringList{"EPUB"};
        QTest::newRow("documents") << "kind_documents" << QStringList{"PDF"};
        // Either type is accepted, as the test only needs the item shown to be of the right kind,
        // whichever format the demo audiobook has.
        QTest::newRow("audiobooks") << "kind_audiobooks" << QStringList{"MP3", "MP4"};
    }
    void kindTabsFilterTheGrid()
    {
        QFETCH(QString, tab);
        QFETCH(QStringList, types);
        QVERIFY(tap(tab));
        // The demo library holds one item of each kind, so each tab must bring the three cells
        // down to one. The wait also makes sure that first() below reads the filtered grid.
        QTRY_COMPARE(UiTest::findAll(m_window->contentItem(), "bookCell").size(), 1);
        const QString shown = UiTest::findAll(m_window->contentItem(), "bookCell").first()->property("type").toString();
        QVERIFY2(types.contains(shown), qPrintable(shown));
        QVERIFY(tap("kind_all"));
        QVERIFY(showLibrary());
    }

    // Ctrl+1…4 reach the tabs and Ctrl+F the search field of the screen shown, with no
    // mouse event; what is typed then filters that screen.
    void keyboardReachesTheTabsAndTheSearch()
    {
        QVERIFY(showLibrary());
        // Shortcuts go to the active window, so the key events below would have no effect without
        // this.
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        // Looks the field up on each poll, because the highlights and the library each show their
        // own.
        const auto focusedSearch = [this] {
            QQuickItem *search = find("searchField");
            return search && search->hasActiveFocus();
        };
        QTest::keyClick(m_window, Qt::Key_3, Qt::ControlModifier);
        // The library must be gone as well, or the lookup by name could still find its search
        // field and not the one of the highlights.
        QTRY_VERIFY(find("highlightsScreen") && !find("libraryScreen"));
        QVERIFY(UiTest::settle(m_window));
        QTest::keyClick(m_window, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(focusedSearch());
        // Looks for the focused field beneath the highlights screen, which shows that Ctrl+F went
        // to the screen shown and not to another that also has a search field.
        QVERIFY(find("searchField")->parentItem() && UiTest::findItemIf(find("highlightsScreen"), [](QQuickItem *item) {
            return item->objectName() == QLatin1String("searchField") && item->hasActiveFocus();
        }));
        QTest::keyClick(m_window, Qt::Key_4, Qt::ControlModifier);
        QTRY_VERIFY(find("settingsPage") && !find("highlightsScreen"));
        QTest::keyClick(m_window, Qt::Key_1, Qt::ControlModifier);
        QTRY_VERIFY(find("libraryScreen") && !find("settingsPage"));
        QVERIFY(UiTest::settle(m_window));
        QTest::keyClick(m_window, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(focusedSearch());
        // Wrapped in a QByteArray because looping over the bare literal would also send its
        // closing null character as a key.
        for (const char key : QByteArray("Glance"))
            QTest::keyClick(m_window, key);
        QTRY_COMPARE(UiTest::findAll(m_window->contentItem(), "bookCell").size(), 1);
        QCOMPARE(UiTest::findAll(m_window->contentItem(), "bookCell").first()->property("title").toString(),
                 QStringLiteral("Korvel at a Glance"));
        // Select all and delete, again by keyboard, so that the filter is gone before the next
        // function.
        QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(m_window, Qt::Key_Backspace);
        QVERIFY(showLibrary());
    }

    // Ends with the detail page still open on purpose: tabsKeepOrCoverThePushedPages starts from
    // it.
    void detailOpensTheItemScreen()
    {
        const QList<QQuickItem *> cells = UiTest::findAll(m_window->contentItem(), "bookCell");
        QVERIFY(!cells.isEmpty());
        const QString title = cells.first()->property("title").toString();
        UiTest::click(cells.first());
        QVERIFY(UiTest::settle(m_window));
        QTRY_VERIFY(find("detailPage"));
        // The title is compared with the one read from the cell before the click, so the test does
        // not depend on which item comes first in the grid.
        QTRY_COMPARE(find("detailTitle")->property("text").toString(), title);
        QTRY_COMPARE(find("detailCover")->property("status").toInt(), 1);
        QTest::qWait(500); // the cover's flight
        UiTest::screenshot(m_window, shot("detail"));
        // The sidebar stays beside the detail page on Windows; elsewhere the page covers the frame.
        QCOMPARE(find("sideMenu") != nullptr, m_windows);
        QVERIFY(!find("bottomBar"));

        // The item's own screen, given the item and no start position; closing it returns
        // to the detail page.
        QVERIFY(tap("openButton"));
        // Any of the three screens will do, since the type of the first item decides which one
        // opens.
        const auto itemScreen = [this] {
            return UiTest::findItemIf(m_window->contentItem(), [](QQuickItem *item) {
                return QStringList{"readPage", "documentPage", "listenPage"}.contains(item->objectName());
            });
        };
        QTRY_VERIFY(itemScreen());
        QCOMPARE(itemScreen()->property("book").value<Book>().title, title);
        QVERIFY(itemScreen()->property("startPosition").isNull());
        // The navigator is asked of the screen itself, so the test need not know which stack the
        // screen was pushed on.
        pop(Navigation::navigatorOf(itemScreen()));
        QTRY_VERIFY(!itemScreen());
        QTRY_VERIFY(find("detailPage"));

        QVERIFY(tap("deleteButton"));
        QTRY_VERIFY(find("deleteQuestion"));
        QCOMPARE(find("deleteQuestion")->property("text").toString(), "Are you sure you want to delete " + title + "?");
        // Fetched as a QObject because the opened property read below belongs to the dialog, while
        // find() gives visual items such as its question.
        QObject *dialog = find("detailPage")->findChild<QObject *>(QStringLiteral("deleteDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool()); // drawn once it has faded in
        UiTest::screenshot(m_window, shot("delete-dialog"));
        QVERIFY(tap("cancelDelete"));
        QTRY_VERIFY(!find("deleteQuestion"));
        // The count is still three, so cancelling has deleted nothing.
        QCOMPARE(KorvelApp::instance().bookProvider()->books().size(), 3);
    }

    void tabsKeepOrCoverThePushedPages()
    {
        // Left open by detailOpensTheItemScreen; the two functions cannot be swapped.
        QTRY_VERIFY(find("detailPage"));
        // Where the page covers the frame there are no tabs to tap, so this branch first goes
        // back, then visits each tab and returns early.
        if (!m_windows) {
            QVERIFY(tap("backButton"));
            QTRY_VERIFY(find("bottomBar"));
            QVERIFY(!find("detailPage"));
            QVERIFY(tap("bottomBarHighlights"));
            QTRY_VERIFY(find("highlightsScreen"));
            QVERIFY(!find("libraryScreen"));
            QVERIFY(tap("bottomBarSettings"));
            QTRY_VERIFY(find("settingsPage"));
            UiTest::screenshot(m_window, shot("settings-tab"));
            QVERIFY(tap("bottomBarLibrary"));
            QTRY_VERIFY(find("libraryScreen"));
            QVERIFY(tap("bottomBarLibrary")); // the current tab again: nothing changes
            QVERIFY(find("libraryScreen"));
            return;
        }
        QVERIFY(tap("sideMenuHighlights"));
        QTRY_VERIFY(find("highlightsScreen"));
        // The page is hidden along with its tab but not closed: returning to the Library tab below
        // must find it again.
        QVERIFY(!find("detailPage"));
        UiTest::screenshot(m_window, shot("highlights-tab"));
        QVERIFY(tap("sideMenuLibrary"));
        QTRY_VERIFY(find("detailPage")); // kept in the Library tab
        QVERIFY(tap("sideMenuLibrary")); // the current tab again: back to its first page
        QTRY_VERIFY(!find("detailPage"));
        QVERIFY(find("libraryScreen"));
        QVERIFY(showLibrary());
    }

    void uploadEntryRefusesASecondRun()
    {
        QObject *state = menuState();
        QVERIFY(state);
        QMetaObject::invokeMethod(state, "upload");
        // A plain check without waiting: the flag has to be set before the call returns, as it is
        // what refuses a second run.
        QVERIFY(state->property("uploading").toBool());
        QTRY_VERIFY(find("uploadBusy"));
        QObject *picker = openPicker();
        QVERIFY(picker);
        UiTest::screenshot(m_window, shot("file-picker"));
        QMetaObject::invokeMethod(state, "upload"); // refused: one run at a time
        QVERIFY(state->property("uploading").toBool());
        // Closing the picker has to end the run too, or the flag would stay set and the next
        // function could not start an upload.
        QMetaObject::invokeMethod(picker, "reject"); // closed without a choice
        QTRY_VERIFY(!state->property("uploading").toBool());
        QTRY_VERIFY(!find("uploadBusy"));
    }

    // Without a file dialog of the desktop (none under this test's environment) the app's
    // own picker lists the folder's files that can be uploaded, moves through folders, and
    // hands every checked file to the upload.
    void ownPickerUploadsSeveralFiles()
    {
        // The tests copy one real EPUB under new names, and the name is what getBook finds the
        // uploaded books by.
        const QString source = demoEpubFile();
        QVERIFY(!source.isEmpty());
        QTemporaryDir folder;
        QVERIFY(QFile::copy(source, folder.filePath("Alpha.epub")));
        QVERIFY(QFile::copy(source, folder.filePath("Beta.EPUB"))); // any letter case
        QFile notes(folder.filePath("notes.txt"));
        // Opening for writing creates the file, and an empty one is enough, as it must be left out
        // for its type.
        QVERIFY(notes.open(QIODevice::WriteOnly));
        QVERIFY(QDir(folder.path()).mkdir("Empty"));

        QObject *state = menuState();
        QVERIFY(state);
        QVERIFY(!state->property("platformPicker").toBool());
        QMetaObject::invokeMethod(state, "upload");
        QObject *picker = openPicker();
        QVERIFY(picker);
        QVERIFY(!picker->inherits("QQuickFileDialog"));
        const auto all = [this](const char *name) { return UiTest::findAll(m_window->contentItem(), name); };
        // Starting in the empty subfolder tests the empty view first and then the way up, which
        // must land in the temporary folder.
        picker->setProperty("folder", QUrl::fromLocalFile(folder.filePath("Empty")));
        QTRY_VERIFY(find("pickerEmpty"));
        QVERIFY(all("pickerFile").isEmpty());
        UiTest::click(find("pickerUp"));
        QTRY_COMPARE(all("pickerFile").size(), 2); // the text file is not offered
        // The one entry is the "Empty" folder just left.
        QCOMPARE(all("pickerFolderEntry").size(), 1);
        QCOMPARE(picker->property("folder").toUrl(), QUrl::fromLocalFile(folder.path()));
        // Nothing is checked yet, so there is nothing to upload; the two clicks below enable the
        // button and set its count.
        QVERIFY(!find("pickerUpload")->isEnabled());
        for (QQuickItem *file : all("pickerFile"))
            UiTest::click(file);
        QTRY_COMPARE(find("pickerUpload")->property("text").toString(), QStringLiteral("Upload 2 files"));
        QVERIFY(UiTest::waitForFrame(m_window));
        UiTest::screenshot(m_window, shot("own-picker"));
        UiTest::click(find("pickerUpload"));
        QTRY_VERIFY(!picker->property("visible").toBool());
        // The long limit covers the upload of both files to the local server, not just a change on
        // screen.
        QTRY_VERIFY_WITH_TIMEOUT(!state->property("uploading").toBool(), 60000);
        QCOMPARE(SnackBar::instance().text(), QStringLiteral("Books uploaded successfully!"));
        BookProvider *books = KorvelApp::instance().bookProvider();
        QVERIFY(books->getBook("Alpha.epub"));
        QVERIFY(books->getBook("Beta.EPUB"));
    }

    // A folder dragged over the window shows where it goes; let go, its books go up as
    // picked ones would, and the file it cannot take is named in the closing message.
    void droppedFolderUploadsItsBooks()
    {
        const QString source = demoEpubFile();
        QVERIFY(!source.isEmpty());
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir("Shelf"));
        QVERIFY(QFile::copy(source, folder.filePath("Shelf/Gamma.epub")));
        QFile notes(folder.filePath("Shelf/notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.close();

        // The drag events keep only a pointer to this object, so it has to outlive the three of
        // them.
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(folder.filePath("Shelf"))});
        const QPoint at(m_window->width() / 2, m_window->height() / 2);
        // The events are built and sent by hand, in the order of a real drag: enter, move, drop.
        // Enter must be accepted before the later ones mean anything.
        QDragEnterEvent enter(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window, &enter);
        QVERIFY(enter.isAccepted());
        QDragMoveEvent move(at + QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window, &move);
        QTRY_VERIFY(find("dropHint"));
        QVERIFY(UiTest::waitForFrame(m_window));
        UiTest::screenshot(m_window, shot("drop-hint"));

        QObject *state = menuState();
        QVERIFY(state);
        // Taken before the drop, so that a message left by an earlier function is not mistaken for
        // the one that closes this upload.
        const int before = SnackBar::instance().count();
        QDropEvent drop(QPointF(at + QPoint(5, 5)), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window, &drop);
        QVERIFY(drop.isAccepted());
        QTRY_VERIFY(!find("dropHint"));
        // The run can be over before the first poll, so either sign of its start counts: the flag
        // still set or a new message.
        QTRY_VERIFY(state->property("uploading").toBool() || SnackBar::instance().count() > before);
        QTRY_VERIFY_WITH_TIMEOUT(!state->property("uploading").toBool(), 60000);
        // Exactly one more message: success and the refused file are reported together, not one
        // after the other.
        QTRY_COMPARE(SnackBar::instance().count(), before + 1);
        QCOMPARE(SnackBar::instance().text(),
                 QStringLiteral("Books uploaded successfully!\nNot uploaded, as only EPUB, PDF, MP3, M4A and M4B files "
                                "can be: notes.txt"));
        QVERIFY(KorvelApp::instance().bookProvider()->getBook("Gamma.epub"));
        SnackBar::instance().hide();
    }

    // A message shows above the bottom tabs, never over them; at the window's bottom where
    // there are none (the side menu, the signed-out gate).
    void messagesStayClearOfTheTabs()
    {
        SnackBar::instance().show(QStringLiteral("A message"));
        QTRY_VERIFY(find("snackBar"));
        QQuickItem *bar = find("snackBar");
        // The bottom edge in window coordinates: the point (0, height) of the bar mapped to the
        // scene.
        const qreal barBottom = bar->mapToScene(QPointF(0, bar->height())).y();
        // With tabs the bar's bottom edge must come to rest 8 above their top. Without them it is
        // 8 above the window's bottom, for example 792 in a window 800 high.
        if (QQuickItem *tabs = find("bottomBar"))
            QTRY_COMPARE(bar->mapToScene(QPointF(0, bar->height())).y(), tabs->mapToScene(QPointF(0, 0)).y() - 8);
        else
            QCOMPARE(barBottom, qreal(m_window->height() - 8));
        QCOMPARE(find("bottomBar") != nullptr, !m_windows);
        SnackBar::instance().hide();
    }

    // Each cover shows how far the reader is: a bar for an item begun, a mark for one
    // finished, nothing for one never opened here; the words in its tool tip and for screen
    // readers. Shown as well in the Continue row.
    void coversShowHowFarTheReaderIs()
    {
        BookProvider *books = KorvelApp::instance().bookProvider();
        QTRY_VERIFY(!UiTest::findAll(m_window->contentItem(), "bookCell").isEmpty());
        std::optional<Book> epub, pdf, audio; // the demo's, listed before anything uploaded
        for (const Book &book : books->books()) {
            // Picks the slot for the book's kind, with audio taking whatever is neither EPUB nor
            // PDF. Only an empty slot is filled, so the demo EPUB stays chosen although Alpha,
            // Beta and Gamma follow it.
            std::optional<Book> &kind = book.type == BookType::EPUB ? epub : book.type == BookType::PDF ? pdf : audio;
            if (!kind)
                kind = book;
        }
        QVERIFY(epub && pdf && audio);
        // The last argument is the share read: 0.42 must show as "42% read", and 1.0 for the PDF
        // below as "Finished". The audiobook gets no bookmark, to test the third case.
        syncWait(books->updateBookmark(epub->fileName, BookmarkType::CFI, QStringLiteral("epubcfi(/6/4!/4/2/1:0)"), 0.42));
        syncWait(books->updateBookmark(pdf->fileName, BookmarkType::PAGE_NUMBER, QStringLiteral("3"), 1.0));
        QVERIFY(UiTest::settle(m_window));

        // Keyed by file name, so the checks depend neither on the order of the grid nor on titles,
        // which the uploaded copies share with the demo book.
        QMap<QString, QQuickItem *> cellOf;
        for (QQuickItem *cell : UiTest::findAll(m_window->contentItem(), "bookCell"))
            cellOf.insert(cell->property("book").value<Book>().fileName, cell);
        // value() would give a null pointer for a missing name, so the three cells are confirmed
        // before they are used.
        QVERIFY(cellOf.contains(epub->fileName) && cellOf.contains(pdf->fileName) && cellOf.contains(audio->fileName));
        QTRY_VERIFY(UiTest::findItem(cellOf.value(epub->fileName), "progressMark"));
        QQuickItem *begun = UiTest::findItem(cellOf.value(epub->fileName), "progressMark");
        QVERIFY(begun); // found only while shown
        QVERIFY(UiTest::findItem(begun, "progressBar"));
        QVERIFY(!UiTest::findItem(begun, "finishedMark"));
        QCOMPARE(begun->property("text").toString(), QStringLiteral("42% read"));
        QCOMPARE(cellOf.value(epub->fileName)->property("progressText").toString(), QStringLiteral("42% read"));
        // Compared as a share of the width, since the cell size depends on the layout. The 0.02
        // leaves room for rounding: with a mark 100 wide, a fill of 41 or 43 passes and 45 does
        // not.
        const double fill = UiTest::findItem(begun, "progressFill")->width() / begun->width();
        QVERIFY2(qAbs(fill - 0.42) < 0.02, qPrintable(QString::number(fill)));

        QTRY_VERIFY(UiTest::findItem(cellOf.value(pdf->fileName), "progressMark"));
        QQuickItem *finished = UiTest::findItem(cellOf.value(pdf->fileName), "progressMark");
        QVERIFY(UiTest::findItem(finished, "finishedMark"));
        QVERIFY(!UiTest::findItem(finished, "progressBar"));
        QCOMPARE(finished->property("text").toString(), QStringLiteral("Finished"));

        QVERIFY(!UiTest::findItem(cellOf.value(audio->fileName), "progressMark"));
        // The Continue row holds the two opened, with their marks.
        QTRY_COMPARE(UiTest::findAll(m_window->contentItem(), "continueItem").size(), 2);
        // Counts the row's items that contain a mark, so both have to show one, not just be
        // present.
        const auto shownInRow = [this] {
            int shown = 0;
            for (QQuickItem *item : UiTest::findAll(m_window->contentItem(), "continueItem"))
                shown += UiTest::findItem(item, "progressMark") ? 1 : 0;
            return shown;
        };
        QTRY_COMPARE(shownInRow(), 2);

        UiTest::screenshot(m_window, shot("library-progress"));
        UiTest::settings().updateThemeMode(ThemeMode::dark);
        QTRY_COMPARE(m_window->property("shownTheme").toInt(), 1);
        QTest::qWait(300); // the theme's cross-fade
        UiTest::screenshot(m_window, shot("library-progress-dark"));
        UiTest::settings().updateThemeMode(ThemeMode::light);
        QTRY_COMPARE(m_window->property("shownTheme").toInt(), 0);
    }

    void signedOutGateAndTheSignInScreens()
    {
        const auto homeViews = [this] {
            // Reads the server's event file anew on each call. A file that cannot be opened gives
            // -1, so the check for 0 below cannot pass just because there is no file.
            QFile events(m_local.dataDir() + "/pinpoint-events.jsonl");
            return events.open(QIODevice::ReadOnly) ? int(events.readAll().count("\"screen_name\":\"home\"")) : -1;
        };
        QCOMPARE(homeViews(), 0); // signed in the whole time so far
        syncWait(KorvelApp::instance().authenticatedProvider()->logout());
        QTRY_VERIFY(find("loginButton"));
        // An event reaches the file some time after the screen is built, hence the longer limit.
        QTRY_COMPARE_WITH_TIMEOUT(homeViews(), 1, 15000); // the gate built signed out
        SnackBar::instance().show(QStringLiteral("A message"));
        QTRY_VERIFY(find("snackBar"));
        // The gate has no tabs in either layout, so the message sits at the window's bottom in
        // both.
        QCOMPARE(find("snackBar")->mapToScene(QPointF(0, find("snackBar")->height())).y(), qreal(m_window->height() - 8));
        SnackBar::instance().hide();
        UiTest::settings().updateEInkMode(true);          // the root rebuilt: again
        // Waiting for the second view before switching back keeps the two rebuilds apart, so each
        // has to report its own: 1, then 2, then 3.
        QTRY_COMPARE_WITH_TIMEOUT(homeViews(), 2, 15000);
        UiTest::settings().updateEInkMode(false);
        QTRY_COMPARE_WITH_TIMEOUT(homeViews(), 3, 15000);
        QVERIFY(tap("loginButton"));
        QTRY_VERIFY(find("loginScreen"));
        // Submitted with nothing typed, so the error comes from the form's own check of its
        // fields.
        QVERIFY(tap("loginSubmit"));
        QTRY_VERIFY(find("fieldError"));
        UiTest::screenshot(m_window, shot("login-errors"));
        QVERIFY(tap("forgotPasswordButton"));
        QTRY_VERIFY(find("forgotPasswordScreen"));
        QVERIFY(tap("backButton"));
        QTRY_VERIFY(!find("forgotPasswordScreen"));
        QTRY_VERIFY(find("loginScreen"));
        // The second step back: the first left the password screen for the login screen, this one
        // returns to the gate.
        QVERIFY(tap("backButton"));
        QTRY_VERIFY(find("signUpButton"));
        QVERIFY(tap("signUpButton"));
        QTRY_VERIFY(find("signUpScreen"));
        UiTest::screenshot(m_window, shot("sign-up"));
        QVERIFY(tap("backButton"));
        QTRY_VERIFY(find("signUpButton"));
        UiTest::screenshot(m_window, shot("gate"));
        UiTest::settings().updateThemeMode(ThemeMode::dark);
        QTRY_COMPARE(m_window->property("shownTheme").toInt(), 1);
        QVERIFY(tap("loginButton"));
        QTRY_VERIFY(find("loginScreen"));
        QVERIFY(tap("loginSubmit")); // empty fields: both errors shown
        QTRY_VERIFY(find("fieldError"));
        UiTest::screenshot(m_window, shot("login-dark"));
        QVERIFY(tap("backButton"));
        QTRY_VERIFY(find("signUpButton"));
        UiTest::screenshot(m_window, shot("gate-dark"));
        UiTest::settings().updateThemeMode(ThemeMode::light);
        QTRY_COMPARE(m_window->property("shownTheme").toInt(), 0);
    }

    void screensThatCannotBeBuiltShowTheErrorDisplay()
    {
        QQuickItem *navigator = find("navigator");
        QVERIFY(navigator);
        // The confirmation screen requires the account's address: its object cannot be made without it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot build .*ConfirmationScreen.qml.*email"));
        // The expected warning is announced before the push, as init() makes any other warning
        // fail the function; ignoreMessage also fails it if the warning never comes. Both
        // arguments go as QVariant, and the empty one stands for no properties.
        QMetaObject::invokeMethod(navigator, "pushScreen", Q_ARG(QVariant, QUrl("qrc:/qt/qml/Korvel/Auth/ConfirmationScreen.qml")),
                                  Q_ARG(QVariant, QVariant()));
        QTRY_VERIFY(find("errorDisplay"));
        // The error display takes the place of the screen on the stack, so it is the current item
        // and one pop removes it.
        QVERIFY(navigator->property("currentItem").value<QQuickItem *>()->property("text").toString().contains(
            "Required property email was not initialized"));
        QVERIFY(!find("confirmationScreen"));
        pop(navigator);
        QTRY_VERIFY(!find("errorDisplay"));

        // The same screen again, now with the property it requires, which shows that the missing
        // value alone caused the error display.
        QMetaObject::invokeMethod(navigator, "pushScreen", Q_ARG(QVariant, QUrl("qrc:/qt/qml/Korvel/Auth/ConfirmationScreen.qml")),
                                  Q_ARG(QVariant, QVariantMap({{"email", "reader@example.com"}})));
        QTRY_VERIFY(find("confirmationScreen"));
        QVERIFY(!find("errorDisplay"));
        QVERIFY(UiTest::settle(m_window));
        UiTest::screenshot(m_window, shot("confirmation"));
        pop(navigator);
        QTRY_VERIFY(!find("confirmationScreen"));
    }

    void cleanupTestCase()
    {
        // Deleted here and not left to the parent, whose children go only after its members: the
        // window and its screens are torn down while m_local still exists.
        delete m_engine;
        m_engine = nullptr;
    }
};

// The web engine is set up before the application object, as start-up does.
int main(int argc, char *argv[])
{
    Startup::initWebViews();
    QGuiApplication app(argc, argv);
    // Declared after the application object and so destroyed before it, together with the local
    // deployment it holds.
    TestFrame test;
    // The number of failures becomes the exit code, so 0 means that the run passed.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_frame.moc"
