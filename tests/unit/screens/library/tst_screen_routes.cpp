// Which page opens an item, by type and platform, with which initial properties; the
// tabs' screens.
#include "core/platform.h"
#include "screens/routes/screen_routes.h"
#include "recording_analytics.h"

#include <QFile>
#include <QTest>

// Checks the mapping from an item or a tab index to the QML page that shows it, and the properties
// handed to that page. The platform is chosen through an environment variable, so each row sets
// it, resets Platform and only then asks for the page; cleanup() undoes both.
class TestScreenRoutes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(RecordingAnalytics::install()); }
    // Runs after every row, even a failed one, so a chosen platform cannot leak into the next
    // test.
    void cleanup()
    {
        qunsetenv("KORVEL_PLATFORM");
        Platform::reset();
    }

    void itemScreens_data()
    {
        const QString read = QStringLiteral("qrc:/qt/qml/Korvel/Reading/");
        const QString document = QStringLiteral("qrc:/qt/qml/Korvel/Document/");
        const QString listen = QStringLiteral("qrc:/qt/qml/Korvel/Listening/ListenPage.qml");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("page");
        QTest::newRow("epub on windows") << "windows" << int(BookType::EPUB) << read + "read_windows/ReadPage.qml";
        // Of the types listed, only EPUB has pages that differ by platform: Windows has its own,
        // while Linux and Android share the compact one.
        QTest::newRow("epub on linux") << "linux" << int(BookType::EPUB) << read + "read_compact/ReadPage.qml";
        QTest::newRow("epub on android") << "android" << int(BookType::EPUB) << read + "read_compact/ReadPage.qml";
        QTest::newRow("pdf on windows") << "windows" << int(BookType::PDF) << document + "DocumentPage.qml";
        QTest::newRow("pdf on macos") << "macos" << int(BookType::PDF) << document + "DocumentPage.qml";
        QTest::newRow("mp3 on windows") << "windows" << int(BookType::MP3) << listen;
        QTest::newRow("mp3 on linux") << "linux" << int(BookType::MP3) << listen;
        QTest::newRow("mp4 on macos") << "macos" << int(BookType::MP4) << listen;
    }
    // The page each item opens in, and that page is built into the application.
    void itemScreens()
    {
        QFETCH(QString, platform);
        QFETCH(int, type);
        QFETCH(QString, page);
        qputenv("KORVEL_PLATFORM", platform.toLatin1());
        Platform::reset();
        Book book;
        book.type = BookType(type);
        const QUrl url = ScreenRoutes::itemScreen(book);
        QCOMPARE(url.toString(), page);
        // QFile takes ":/..." rather than a qrc URL, so the path "/qt/qml/Korvel/..." gets a colon
        // in front. A page missing from the resources fails here even when its address is right.
        QVERIFY2(QFile::exists(QLatin1Char(':') + url.path()), qPrintable(url.toString()));
    }

    void startPositions()
    {
        Book book;
        book.title = QStringLiteral("Emma");
        QVERIFY(!ScreenRoutes::itemScreenProperties(book).value("startPosition").isValid());
        // The position passes through unchanged; any lead before it is not applied at this stage.
        QCOMPARE(ScreenRoutes::itemScreenProperties(book, 61250).value("startPosition").toInt(), 61250);
    }

    void tabs()
    {
        QCOMPARE(ScreenRoutes::tabScreen(0).fileName(), QStringLiteral("LibraryScreen.qml"));
        // Index 1 is a valid tab without a page to load, so callers must expect an empty URL
        // between two real ones.
        QVERIFY(ScreenRoutes::tabScreen(1).isEmpty());
        QCOMPARE(ScreenRoutes::tabScreen(2).fileName(), QStringLiteral("HighlightsScreen.qml"));
        QCOMPARE(ScreenRoutes::tabScreen(3).fileName(), QStringLiteral("SettingsPage.qml"));
    }
};

QTEST_GUILESS_MAIN(TestScreenRoutes)
#include "tst_screen_routes.moc"
