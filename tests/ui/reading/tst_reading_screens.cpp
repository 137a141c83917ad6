// The reading screens as a user meets them: both variants of the book and document
// screens load with no QML warnings in light and dark themes, open a cached item, and
// their controls work (buttons, drawers, settings sheet, keys, bars, page field, errors).
#include "app/startup.h"
#include "core/clock.h"
#include "provider/book_provider.h"
#include "provider/highlight_provider.h"
#include "provider/settings_provider.h"
#include "reader_fixtures.h"
#include "reading_fixture.h"
#include "reading_ui.h"
#include "screens/read/reader_screen.h"
#include "screens/read/toc_list_model.h"
#include "scripted_library.h"
#include "ui_test_support.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QTemporaryDir>
#include <QTest>

using namespace ReadingUi;

// Each test pushes one reading screen onto the shared host window and works its controls with
// simulated clicks and keys. The window, engine, providers and fixture files are made once in
// initTestCase; init and cleanup put the page stack, settings and services back between tests.
class TestReadingScreens : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The two fixture files are written once into m_dir. The getFile service reads these paths
    // when it is called, not when it is installed.
    QString m_epub;
    QString m_pdf;
    QString m_assets; // empty: the built pages
    // One library serves both providers, and its calls list is where documentControls finds the
    // bookmark that was written.
    std::shared_ptr<ScriptedLibrary> m_library = std::make_shared<ScriptedLibrary>();
    // The services get raw pointers to the two providers. They are declared before m_engine and so
    // destroyed after it, which keeps them alive while the engine takes down its QML objects.
    std::unique_ptr<BookProvider> m_books;
    std::unique_ptr<HighlightProvider> m_highlights;
    QQmlApplicationEngine m_engine;
    // The engine's root object, owned by the engine.
    QQuickWindow *m_host = nullptr;

    // The file name does more than label the book: getFile picks the fixture by the key's suffix.
    // "v1/user/doc.pdf" gives m_pdf, and "v1/user/book.epub", like any other key, gives m_epub.
    Book book(BookType type) const
    {
        Book item;
        item.author = QStringLiteral("Ann Author");
        item.title = type == BookType::PDF ? QStringLiteral("A Document") : QStringLiteral("A Book");
        item.fileName = type == BookType::PDF ? QStringLiteral("doc.pdf") : QStringLiteral("book.epub");
        item.bookFileKey = QStringLiteral("v1/user/") + item.fileName;
        item.type = type;
        return item;
    }

    // Pushes a page and runs the event loop for up to 30 seconds until its labels show an opened
    // item. Both a failed push and a timeout give null, so callers check the result before using
    // it.
    QQuickItem *pushAndOpen(const QString &url, BookType type, const QVariantMap &extra = {})
    {
        QQuickItem *page = push(m_host, url, book(type), {}, extra);
        if (!page)
            return nullptr;
        const bool opened = QTest::qWaitFor([&] {
            if (type == BookType::PDF)
                return text(find(page, QStringLiteral("pageSuffix"))) != QStringLiteral(" / 0");
            // The fixture's three chapter titles all contain this word, so it marks a title that
            // has come from the book.
            return text(find(page, QStringLiteral("chapterTitle"))).contains(QStringLiteral("Chapter"));
        }, 30000);
        return opened ? page : nullptr;
    }

    static void click(QQuickItem *item) { UiTest::click(item); }

    // What the screens pushed from now on work with: the fixtures, the scripted library and
    // the reader pages in m_assets.
    void installServices()
    {
        ReaderServices services;
        services.getFile = [this](QString key) -> QCoro::Task<QString> {
            // A copy: QCoro moves from a returned lvalue.
            co_return QString(key.endsWith(QStringLiteral(".pdf")) ? m_pdf : m_epub);
        };
        services.books = m_books.get();
        services.highlights = m_highlights.get();
        services.settings = &UiTest::settings();
        services.clock = Clock::system();
        // This is a copy of the path, so a later change to m_assets reaches the screens only
        // through another installServices call.
        services.assets = m_assets;
        ReaderServices::install(services);
    }

private slots:
    // The order matters: the providers must exist before installServices takes their addresses,
    // and the services are in place before the engine loads any QML.
    void initTestCase()
    {
        UiTest::prepareApplication();
        RecordingAnalytics::install();
        // The contents drawer in windowsBookControls must list exactly these three chapters, and
        // the test jumps to the third by its title.
        m_epub = ReaderFixtures::write(m_dir.path(), QStringLiteral("book.epub"),
                                       ReaderFixtures::epub3(QStringLiteral("Fixture"),
                                                             {{QStringLiteral("Chapter one"), {}, 14},
                                                              {QStringLiteral("Chapter two"), {QStringLiteral("Part A")}, 10},
                                                              {QStringLiteral("Chapter three"), {}, 10}}));
        // Eight pages, which the document screen shows as " / 8".
        m_pdf = ReaderFixtures::write(m_dir.path(), QStringLiteral("doc.pdf"), ReaderFixtures::pdfWithoutOutline(8));
        m_books = std::make_unique<BookProvider>(m_library);
        m_highlights = std::make_unique<HighlightProvider>(m_library);
        installServices();
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_engine.load(QUrl(QStringLiteral("qrc:/korvel/tests/ui/reading/ReadingHost.qml")));
        QVERIFY(!m_engine.rootObjects().isEmpty());
        m_host = qobject_cast<QQuickWindow *>(m_engine.rootObjects().first());
        // Clicks and window grabs need a window that is really on screen, so no test starts before
        // it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(m_host));
    }

    // QTest runs this before every test and every data row. The blank page gives each one a known
    // bottom of the stack: depth 1 is the blank page alone, depth 2 is the blank page with the
    // tested screen on it.
    void init()
    {
        // QTest forgets this setting when a test function ends, so it is made again for each one.
        QTest::failOnWarning(anyWarningButTheEngines());
        QVariant page;
        QMetaObject::invokeMethod(m_host, "push", Q_RETURN_ARG(QVariant, page),
                                  Q_ARG(QVariant, QStringLiteral("qrc:/korvel/tests/ui/reading/Blank.qml")),
                                  Q_ARG(QVariant, QVariantMap()));
    }

    // Runs after failed tests too, so one test's changes do not reach the next. The pages are
    // cleared first, before the settings and services they were opened with are changed.
    void cleanup()
    {
        QMetaObject::invokeMethod(m_host->findChild<QObject *>(QStringLiteral("navigator")), "clear");
        UiTest::settings().updateThemeMode(ThemeMode::light);
        // windowsBookControls leaves the size at 32 and others leave the theme dark; later tests
        // expect these starting values.
        UiTest::settings().updateReadingSettings({QStringLiteral("Literata"), 16.0, QStringLiteral("light")});
        m_assets.clear();
        installServices();
    }

    // Two themes times four screens give eight rows. Each row's name is also the name of its
    // screenshot, such as "read-compact-dark". BookType travels as an int and is cast back in the
    // test.
    void viewsLoadInBothVariantsAndThemes_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QVariantMap>("extra");
        // Only the document rows use these maps: its two variants are one QML page with a flag,
        // while the book has a separate page for each variant.
        const QVariantMap compact{{QStringLiteral("compact"), true}};
        const QVariantMap wide{{QStringLiteral("compact"), false}};
        for (const bool dark : {false, true}) {
            const char *theme = dark ? "dark" : "light";
            QTest::addRow("read-windows-%s", theme) << ReadingPages::kReadWindows << int(BookType::EPUB) << dark << QVariantMap();
            QTest::addRow("read-compact-%s", theme) << ReadingPages::kReadCompact << int(BookType::EPUB) << dark << QVariantMap();
            QTest::addRow("document-windows-%s", theme) << ReadingPages::kDocument << int(BookType::PDF) << dark << wide;
            QTest::addRow("document-other-%s", theme) << ReadingPages::kDocument << int(BookType::PDF) << dark << compact;
        }
    }

    void viewsLoadInBothVariantsAndThemes()
    {
        QFETCH(QString, url);
        QFETCH(int, type);
        QFETCH(bool, dark);
        QFETCH(QVariantMap, extra);
        // The app's theme and the reading theme are separate settings, so a dark row sets both.
        // They are set before the push, so the page loads with them.
        UiTest::settings().updateThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
        if (dark)
            UiTest::settings().updateReadingSettings({QStringLiteral("Literata"), 16.0, QStringLiteral("dark")});
        QQuickItem *page = pushAndOpen(url, BookType(type), extra);
        QVERIFY(page);
        QTest::qWait(1500); // the document's pages are drawn after it has been announced
        screenshot(m_host, QString::fromLatin1(QTest::currentDataTag()));
    }

    // One page goes through all the steps, and each relies on what the step before left behind.
    // The size of 32 saved from the first sheet is what the Close, columns and Ctrl key checks
    // start from.
    void windowsBookControls()
    {
        QQuickItem *page = pushAndOpen(ReadingPages::kReadWindows, BookType::EPUB);
        QVERIFY(page);
        QQuickItem *title = find(page, QStringLiteral("chapterTitle"));
        // Only the chapter and the page number are matched; the total after the slash is left
        // open.
        QVERIFY(text(title).startsWith(QStringLiteral("Chapter one (1/")));
        click(find(page, QStringLiteral("nextButton")));
        QTRY_VERIFY_WITH_TIMEOUT(text(title).startsWith(QStringLiteral("Chapter one (2/")), 10000);
        click(find(page, QStringLiteral("previousButton")));
        QTRY_VERIFY_WITH_TIMEOUT(text(title).startsWith(QStringLiteral("Chapter one (1/")), 10000);

        click(find(page, QStringLiteral("tocButton")));
        // Drawer and sheet items are looked up from the window's content item, a search that also
        // reaches what is shown outside the page's own item tree.
        QTRY_VERIFY(find(page->window()->contentItem(), QStringLiteral("tocEntry")));
        QList<QQuickItem *> entries;
        // The assignment sits inside the retried expression, so entries is filled anew on each try
        // and ends up holding the last look-up.
        QTRY_COMPARE_WITH_TIMEOUT((entries = findAll(m_host->contentItem(), QStringLiteral("tocEntry"))).size(), 3, 3000);
        QTest::qWait(400); // the drawer slides in
        QQuickItem *third = nullptr;
        for (QQuickItem *entry : entries)
            if (entry->property("title").toString() == QStringLiteral("Chapter three"))
                third = entry;
        QVERIFY(third);
        click(third);
        QTRY_VERIFY_WITH_TIMEOUT(text(title).startsWith(QStringLiteral("Chapter three")), 10000);

        // The settings sheet: far right is 32; Save stores it.
        QTRY_VERIFY(!find(m_host->contentItem(), QStringLiteral("tocEntry"))); // the drawer has closed
        // The drawer must be gone before this click, or it could land on the drawer instead of the
        // button.
        click(find(page, QStringLiteral("settingsButton")));
        QQuickItem *slider = nullptr;
        QTRY_VERIFY((slider = find(m_host->contentItem(), QStringLiteral("fontSizeSlider"))));
        QTest::qWait(300);
        // Two pixels inside the edge, so that the click still hits the slider, yet near enough to
        // the end to come out as 32.
        const QPointF right = slider->mapToScene(QPointF(slider->width() - 2, slider->height() / 2));
        QTest::mouseClick(m_host, Qt::LeftButton, Qt::NoModifier, right.toPoint());
        QTRY_COMPARE(slider->property("value").toDouble(), 32.0);
        click(find(m_host->contentItem(), QStringLiteral("saveSheetButton")));
        QTRY_COMPARE(UiTest::settings().readingSettings().fontSize, 32.0);
        // Saving a new size must leave the font in the same settings as it was.
        QCOMPARE(UiTest::settings().readingSettings().font, QStringLiteral("Literata"));
        QTRY_VERIFY(!find(m_host->contentItem(), QStringLiteral("fontSizeSlider")));

        // Close leaves the settings as they were.
        click(find(page, QStringLiteral("settingsButton")));
        QTRY_VERIFY((slider = find(m_host->contentItem(), QStringLiteral("fontSizeSlider"))));
        QTest::qWait(300);
        const QPointF left = slider->mapToScene(QPointF(2, slider->height() / 2));
        QTest::mouseClick(m_host, Qt::LeftButton, Qt::NoModifier, left.toPoint());
        QTRY_COMPARE(slider->property("value").toDouble(), 10.0);
        click(find(m_host->contentItem(), QStringLiteral("closeSheetButton")));
        QTRY_VERIFY(!find(m_host->contentItem(), QStringLiteral("fontSizeSlider")));
        // The slider was moved to 10 but not saved, so the stored size is still the 32 from
        // before. It is read after the sheet has gone, when a save on closing would already show.
        QCOMPARE(UiTest::settings().readingSettings().fontSize, 32.0);

        // The layout's controls save with the rest: one column.
        click(find(page, QStringLiteral("settingsButton")));
        QTRY_VERIFY(find(m_host->contentItem(), QStringLiteral("columnsSwitch")));
        QTest::qWait(300);
        screenshot(m_host, QStringLiteral("read-settings-sheet"));
        click(find(m_host->contentItem(), QStringLiteral("columnsSwitch")));
        click(find(m_host->contentItem(), QStringLiteral("saveSheetButton")));
        // The switch starts on the default layout, and one click must bring it to a single column.
        // The next check makes sure that saving the layout did not touch the size.
        QTRY_COMPARE(UiTest::settings().readingLayout().columns, 1);
        QCOMPARE(UiTest::settings().readingSettings().fontSize, 32.0);
        QTRY_VERIFY(!find(m_host->contentItem(), QStringLiteral("columnsSwitch")));
        // cleanup resets the theme and the reading settings but not the layout, so the test puts
        // that back itself.
        UiTest::settings().updateReadingLayout({}); // the next screens are laid out as by default

        // Esc closes an open sheet or drawer, and never the book under it.
        const int depth = m_host->property("depth").toInt();
        click(find(page, QStringLiteral("settingsButton")));
        QTRY_VERIFY(find(m_host->contentItem(), QStringLiteral("fontSizeSlider")));
        QTest::qWait(300);
        QTest::keyClick(m_host, Qt::Key_Escape);
        QTRY_VERIFY(!find(m_host->contentItem(), QStringLiteral("fontSizeSlider")));
        click(find(page, QStringLiteral("tocButton")));
        QTRY_VERIFY(find(m_host->contentItem(), QStringLiteral("tocEntry")));
        QTest::qWait(400);
        QTest::keyClick(m_host, Qt::Key_Escape);
        QTRY_VERIFY(!find(m_host->contentItem(), QStringLiteral("tocEntry")));
        // A page popped by the same key press could take a moment to change the depth; comparing
        // at once could miss it.
        QTest::qWait(300);
        QCOMPARE(m_host->property("depth").toInt(), depth);

        // Ctrl+minus and Ctrl+plus step the type and keep it; never past the slider's ends.
        m_host->requestActivate();
        // Key handling can depend on the window being active, so the key steps wait for that.
        QVERIFY(QTest::qWaitForWindowActive(m_host));
        QTest::keyClick(m_host, Qt::Key_Plus, Qt::ControlModifier);
        // The size is already at the top, 32, and must stay there. A retrying compare would pass
        // at once, so a fixed wait gives a wrong change time to show.
        QTest::qWait(100);
        QCOMPARE(UiTest::settings().readingSettings().fontSize, 32.0);
        // Each press moves the size by 2: 32 to 30 to 28 with minus, then back to 30 and 32. Ctrl
        // with the equals key counts as plus, since on many keyboards plus is that key with Shift.
        QTest::keyClick(m_host, Qt::Key_Minus, Qt::ControlModifier);
        QTRY_COMPARE(UiTest::settings().readingSettings().fontSize, 30.0);
        QTest::keyClick(m_host, Qt::Key_Minus, Qt::ControlModifier);
        QTRY_COMPARE(UiTest::settings().readingSettings().fontSize, 28.0);
        QTest::keyClick(m_host, Qt::Key_Equal, Qt::ControlModifier);
        QTRY_COMPARE(UiTest::settings().readingSettings().fontSize, 30.0);
        QTest::keyClick(m_host, Qt::Key_Plus, Qt::ControlModifier);
        QTRY_COMPARE(UiTest::settings().readingSettings().fontSize, 32.0);

        click(find(page, QStringLiteral("backButton")));
        // Only the blank page from init is left.
        QTRY_COMPARE(m_host->property("depth").toInt(), 1);
    }

    void otherVariantKeysAndBars()
    {
        QQuickItem *page = pushAndOpen(ReadingPages::kReadCompact, BookType::EPUB);
        QVERIFY(page);
        QQuickItem *title = find(page, QStringLiteral("chapterTitle"));
        QVERIFY(text(title).startsWith(QStringLiteral("Chapter one (1/")));
        // The window passes key events on to the item with active focus, so the page's area must
        // have it before the keys are sent.
        find(page, QStringLiteral("webArea"))->forceActiveFocus();

        // Page Down held: the presses and repeated releases turn nothing; the last release one page.
        auto key = [&](QEvent::Type type, bool repeat) {
            // Built by hand because the event must carry the auto-repeat flag, which QTest's key
            // functions do not take.
            QKeyEvent event(type, Qt::Key_PageDown, Qt::NoModifier, QString(), repeat);
            QGuiApplication::sendEvent(m_host, &event);
        };
        // Four releases are sent in all, three of them marked as repeats. If every release turned
        // a page, the title would reach page 5; only the last one counts, so it must stop at 2.
        key(QEvent::KeyPress, false);
        for (int i = 0; i < 3; ++i) {
            key(QEvent::KeyRelease, true);
            key(QEvent::KeyPress, true);
        }
        key(QEvent::KeyRelease, false);
        QTRY_VERIFY_WITH_TIMEOUT(text(title).startsWith(QStringLiteral("Chapter one (2/")), 10000);
        // The title has just reached page 2; a further second shows whether any late turn follows.
        QTest::qWait(1000);
        QVERIFY(text(title).startsWith(QStringLiteral("Chapter one (2/")));

        // The bottom bar's colours follow the reading theme.
        QQuickItem *bar = find(page, QStringLiteral("bottomBar"));
        QCOMPARE(bar->property("color").value<QColor>(), QColor(Qt::white));
        QCOMPARE(title->property("color").value<QColor>(), QColor(Qt::black));
        // Changed while the page is open, so the bar and title must follow the setting without a
        // reload.
        UiTest::settings().updateReadingSettings({QStringLiteral("Literata"), 16.0, QStringLiteral("dark")});
        QTRY_COMPARE(bar->property("color").value<QColor>(), QColor(Qt::black));
        QCOMPARE(title->property("color").value<QColor>(), QColor(Qt::white));

        // The top bar: shown by the bar's button, hidden by a tap on the page.
        QVERIFY(!find(page, QStringLiteral("topBar")));
        click(find(page, QStringLiteral("barToggleButton")));
        QTRY_VERIFY(find(page, QStringLiteral("topBar")));
        screenshot(m_host, QStringLiteral("read-other-top-bar"));
        click(find(page, QStringLiteral("hideBarArea")));
        QTRY_VERIFY(!find(page, QStringLiteral("topBar")));
        QVERIFY(text(title).startsWith(QStringLiteral("Chapter one (2/"))); // the tap turned nothing
    }

    // Moves through the fixture's eight pages by button and by typed number, reading the position
    // back from the page field: 1, 2, 6, then 5.
    void documentControls()
    {
        QQuickItem *page = pushAndOpen(ReadingPages::kDocument, BookType::PDF, {{QStringLiteral("compact"), false}});
        QVERIFY(page);
        QQuickItem *field = find(page, QStringLiteral("pageField"));
        QCOMPARE(text(find(page, QStringLiteral("pageSuffix"))), QStringLiteral(" / 8"));
        QCOMPARE(text(field), QStringLiteral("1"));
        click(find(page, QStringLiteral("nextButton")));
        QTRY_COMPARE_WITH_TIMEOUT(text(field), QStringLiteral("2"), 10000);
        field->forceActiveFocus();
        // Selects the "2" in the field, so that typing 6 replaces it instead of adding a digit to
        // it. Return then commits the number.
        QTest::keyClick(m_host, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(m_host, Qt::Key_6);
        QTest::keyClick(m_host, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(text(field), QStringLiteral("6"), 10000);
        click(find(page, QStringLiteral("previousButton")));
        QTRY_COMPARE_WITH_TIMEOUT(text(field), QStringLiteral("5"), 10000);
        // Nothing is compared after the zoom clicks; what they are held to is init's rule that a
        // warning fails the test.
        click(find(page, QStringLiteral("zoomInButton")));
        click(find(page, QStringLiteral("zoomOutButton")));
        // Page 6 must have been saved on the way. The check looks for that one call anywhere in
        // the list, so bookmarks saved for other pages do not matter.
        QVERIFY(m_library->calls.contains(QStringLiteral("updateBookmark doc.pdf 6")));
    }

    void aMissingReaderPageShowsTheErrorDialog()
    {
        // Nothing creates this directory, so the reader page cannot be found in it. The services
        // are installed again before the push, because they hold a copy of the path.
        m_assets = m_dir.filePath(QStringLiteral("no-assets"));
        installServices();
        // Uses push rather than pushAndOpen, which would wait 30 seconds for a chapter title that
        // cannot come.
        QQuickItem *page = push(m_host, ReadingPages::kReadWindows, book(BookType::EPUB));
        QVERIFY(page);
        QObject *dialog = nullptr;
        // The dialog is searched for among the page's QObject children, not its visible items. The
        // assignment is part of the retried condition, and the && keeps a dialog not yet found
        // from being read.
        QTRY_VERIFY((dialog = page->findChild<QObject *>(QStringLiteral("readerErrorDialog"))) && dialog->property("visible").toBool());
        QVERIFY(dialog->property("title").toString() == QStringLiteral("Error"));
        screenshot(m_host, QStringLiteral("read-windows-error"));
        QQuickItem *button = nullptr;
        QTRY_VERIFY((button = find(m_host->contentItem(), QStringLiteral("continueButton"))));
        QTest::qWait(300);
        click(button);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // The blank page and the reading screen: dismissing the error must not pop the page.
        QCOMPARE(m_host->property("depth").toInt(), 2); // the screen stays open
    }
};

int main(int argc, char *argv[])
{
    // Qt WebEngine has to be set up before the application object exists. The test object comes
    // after the application, so its engine is also destroyed first.
    Startup::initWebViews();
    UiTest::isolateEnvironment();
    QGuiApplication app(argc, argv);
    TestReadingScreens test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_reading_screens.moc"
