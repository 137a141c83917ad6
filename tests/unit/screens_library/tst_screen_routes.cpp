// Which page opens an item, by type and platform, with which initial properties; the
// tabs' screens.
#include "core/platform.h"
#include "core/screen_routes.h"
#include "recording_analytics.h"

#include <QTest>

// The routes are static functions, so the tests need only a Book, a tab index and, for item pages,
// the platform chosen through the environment.
class TestScreenRoutes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(RecordingAnalytics::install()); }
    // Runs after each data row, even a failed one, so a row's platform cannot leak into the next.
    void cleanup()
    {
        qunsetenv("KORVEL_PLATFORM");
        Platform::reset();
    }

    void itemScreens_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("page");
        // For EPUB and PDF only Windows has a page of its own; Linux gets the Android page too.
        // Audio opens the same page in either case.
        QTest::newRow("epub on windows") << "windows" << int(BookType::EPUB) << "ReadPageWindows.qml";
        QTest::newRow("epub elsewhere") << "linux" << int(BookType::EPUB) << "ReadPageAndroid.qml";
        QTest::newRow("pdf on windows") << "windows" << int(BookType::PDF) << "DocumentPageWindows.qml";
        QTest::newRow("pdf on android") << "android" << int(BookType::PDF) << "DocumentPageAndroid.qml";
        QTest::newRow("mp3 on windows") << "windows" << int(BookType::MP3) << "ListenPage.qml";
        QTest::newRow("mp4 elsewhere") << "macos" << int(BookType::MP4) << "ListenPage.qml";
    }
    void itemScreens()
    {
        QFETCH(QString, platform);
        QFETCH(int, type);
        // The override must be in place before reset(), and both before the route is asked for.
        qputenv("KORVEL_PLATFORM", platform.toLatin1());
        Platform::reset();
        Book book;
        book.type = BookType(type);
        QTEST(ScreenRoutes::itemScreen(book).fileName(), "page");
    }

    void startPositions()
    {
        Book book;
        book.title = QStringLiteral("Emma");
        // value() gives an invalid QVariant for a missing key, so "no position" stays distinct
        // from position 0.
        QVERIFY(!ScreenRoutes::itemScreenProperties(book).value("startPosition").isValid());
        QCOMPARE(ScreenRoutes::itemScreenProperties(book, 61250).value("startPosition").toInt(), 61250);
        QCOMPARE(ScreenRoutes::describeStartPosition({}), QStringLiteral("Opens at its bookmark"));
        QCOMPARE(ScreenRoutes::describeStartPosition(12), QStringLiteral("Starts at 12"));
    }

    void tabs()
    {
        QCOMPARE(ScreenRoutes::tabScreen(0).fileName(), QStringLiteral("LibraryScreen.qml"));
        // Tab 1 is the upload action of the frame and has no screen, hence the empty URL.
        QVERIFY(ScreenRoutes::tabScreen(1).isEmpty());
        QCOMPARE(ScreenRoutes::tabScreen(2).fileName(), QStringLiteral("HighlightsScreen.qml"));
        QCOMPARE(ScreenRoutes::tabScreen(3).fileName(), QStringLiteral("SettingsPage.qml"));
    }
};

QTEST_GUILESS_MAIN(TestScreenRoutes)
#include "tst_screen_routes.moc"
