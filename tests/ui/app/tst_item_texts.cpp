// Item data is shown as written, never as markup: an item whose title, chapter titles
// and highlight carry HTML (a picture on a loopback server, a font seven sizes up) is
// shown through the real root against korvel-local in the library grid, on its detail
// page, in the reading screen's top bar and contents drawer and on the highlights tab,
// each time as plain text, and the picture's server is never asked for anything.
#include "ui_test_support.h"

#include "app/korvel_app.h"
#include "app/startup.h"
#include "canned_server.h"
#include "core/clock.h"
#include "core/deployment_settings.h"
#include "local_deployment.h"
#include "models/highlight.h"
#include "provider/authenticated_provider.h"
#include "provider/book_provider.h"
#include "provider/highlight_provider.h"
#include "reader_fixtures.h"
#include "sync_wait.h"
#include "utils/text_format.h"

#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

class TestItemTexts : public QObject
{
    Q_OBJECT

    LocalDeployment m_local{{QStringLiteral("--seed-demo"), QStringLiteral("demo@korvel.local")}};
    CannedServer m_pixels; // where the markup's pictures point
    QTemporaryDir m_dir;
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;
    QString m_title;
    QString m_chapter;

    // Markup that would fetch a picture from the loopback server and blow up the font.
    QString markup(const QString &name, const QString &words) const
    {
        return QStringLiteral("<img src=\"%1/%2.png\"><font size=7>%3</font>").arg(m_pixels.url().toString(), name, words);
    }
    static QString xmlEscaped(QString text)
    {
        return text.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    }

    QQuickItem *find(const QString &name) { return UiTest::findItem(m_window, name); }
    bool tap(const QString &name)
    {
        if (!UiTest::settle(m_window))
            return false;
        QQuickItem *item = find(name);
        if (!item)
            return false;
        UiTest::click(item);
        return UiTest::settle(m_window);
    }
    // The visible label of that name showing exactly this text.
    QQuickItem *labelShowing(const QString &name, const QString &text)
    {
        for (QQuickItem *label : UiTest::findAll(m_window->contentItem(), name)) {
            if (label->property("text").toString() == text)
                return label;
        }
        return nullptr;
    }
    static bool isPlain(QQuickItem *label)
    {
        return label && label->property("textFormat").toInt() == Qt::PlainText;
    }

private slots:
    void initTestCase()
    {
        UiTest::loadWebEngineModule();
        UiTest::prepareApplication();
        m_pixels.setFallback({200, QByteArray::fromBase64("R0lGODlhAQABAAAAACw="), {{"Content-Type", "image/gif"}}});
        m_title = markup(QStringLiteral("title"), QStringLiteral("Big")) + QStringLiteral(" Title");
        m_chapter = markup(QStringLiteral("chapter"), QStringLiteral("Chapter")) + QStringLiteral(" one");

        QVERIFY2(m_local.start(), qPrintable(m_local.errorString()));
        DeploymentSettings::setCurrent(DeploymentSettings::fromFile(m_local.deploymentFile()));
        const auto [email, password] = m_local.demoAccount();
        AuthenticatedProvider *auth = KorvelApp::instance().authenticatedProvider();
        QTRY_VERIFY(auth->state() == AuthenticatedProvider::State::SignedOut);
        QVERIFY(syncWait(auth->login(email, password)));

        // The item as a user would add it: its title and contents come from the EPUB.
        const QString path = ReaderFixtures::write(
            m_dir.path(), QStringLiteral("hostile.epub"),
            ReaderFixtures::epub3(xmlEscaped(m_title), {{xmlEscaped(m_chapter), {}, 14},
                                                        {QStringLiteral("Chapter two"), {}, 10}}));
        BookProvider *books = KorvelApp::instance().bookProvider();
        QVERIFY(syncWait(books->uploadBook(QStringLiteral("hostile.epub"), path)));
        const auto uploaded = std::find_if(books->books().cbegin(), books->books().cend(),
                                           [](const Book &book) { return book.fileName == "hostile.epub"; });
        QVERIFY(uploaded != books->books().cend());
        QCOMPARE(uploaded->title, m_title); // what korvel-local read from the file
        auto highlight = CfiHighlight::create(uploaded->author, uploaded->fileName, uploaded->title,
                                              QStringLiteral("epubcfi(/6/2!/4/2,/1:0,/1:5)"),
                                              markup(QStringLiteral("highlight"), QStringLiteral("Marked")), *Clock::system());
        QVERIFY(syncWait(KorvelApp::instance().highlightProvider()->createHighlight(highlight)));

        m_engine = new QQmlApplicationEngine(this);
        m_window = UiTest::startRoot(*m_engine);
        QVERIFY(m_window);
        m_window->resize(1100, 800);
    }

    void init() { UiTest::failOnWarnings(); }

    void libraryAndDetailShowTheTitleAsWritten()
    {
        QQuickItem *cell = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((cell = labelShowing(QStringLiteral("gridTitle"), m_title)), 20000);
        QVERIFY(isPlain(cell));
        QVERIFY(UiTest::waitForFrame(m_window));
        UiTest::screenshot(m_window, QStringLiteral("hostile-library"));
        UiTest::click(cell);
        QTRY_VERIFY(find("detailPage"));
        QVERIFY(UiTest::settle(m_window));
        QQuickItem *title = find("detailTitle");
        QCOMPARE(title->property("text").toString(), m_title);
        QVERIFY(isPlain(title));
        // As plain text the markup is one line of ordinary letters, not a picture in
        // a seven-size font.
        QCOMPARE(title->property("lineCount").toInt(), 1);
        QVERIFY(title->property("contentHeight").toDouble() < 2 * title->property("font").value<QFont>().pixelSize());
        QVERIFY(tap("deleteButton"));
        QTRY_VERIFY(find("deleteQuestion"));
        QVERIFY(isPlain(find("deleteQuestion")));
        QVERIFY(find("deleteQuestion")->property("text").toString().contains(m_title));
        QVERIFY(tap("cancelDelete"));
        QTRY_VERIFY(!find("deleteQuestion"));
    }

    void readingScreenShowsChapterTitlesAsWritten()
    {
        QVERIFY(tap("openButton"));
        QTRY_VERIFY(find("readPage"));
        // The top bar shows the chapter's first 50 characters, markup and all.
        const QString shownTitle = StringExtension::limitLength(m_chapter, 50);
        QVERIFY(shownTitle.startsWith(QStringLiteral("<img src=")));
        QQuickItem *bar = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            return (bar = find("chapterTitle")) && bar->property("text").toString().startsWith(shownTitle);
        }, 30000);
        QVERIFY2(shown, bar ? qPrintable(bar->property("text").toString()) : "no top bar");
        QVERIFY(isPlain(bar));
        QVERIFY(tap("tocButton"));
        QQuickItem *entry = nullptr;
        QTRY_VERIFY((entry = labelShowing(QStringLiteral("tocEntryTitle"), m_chapter)));
        QVERIFY(isPlain(entry));
        QQuickItem *next = labelShowing(QStringLiteral("tocEntryTitle"), QStringLiteral("Chapter two"));
        QVERIFY(next);
        QTest::qWait(400); // the drawer slides in
        UiTest::screenshot(m_window, QStringLiteral("hostile-contents"));
        UiTest::click(next); // goes there and closes the drawer
        QTRY_VERIFY(!find("tocEntryTitle"));
        QVERIFY(tap("highlightsButton"));
        QQuickItem *card = nullptr;
        QTRY_VERIFY((card = labelShowing(QStringLiteral("highlightCardText"),
                                         markup(QStringLiteral("highlight"), QStringLiteral("Marked")))));
        QVERIFY(isPlain(card));
        QTest::qWait(400); // the drawer slides in
        UiTest::click(card); // goes to the highlight and closes the drawer
        QTRY_VERIFY(!find("highlightCardText"));
        QVERIFY(tap("backButton"));
        QTRY_VERIFY(!find("readPage"));
    }

    void highlightsTabShowsTheHighlightAsWritten()
    {
        QVERIFY(tap("backButton")); // the detail page
        QTRY_VERIFY(!find("detailPage"));
        QVERIFY(tap("sideMenuHighlights"));
        QQuickItem *text = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (text = labelShowing(QStringLiteral("highlightText"), markup(QStringLiteral("highlight"), QStringLiteral("Marked")))),
            20000);
        QVERIFY(isPlain(text));
        for (QQuickItem *line : UiTest::findAll(m_window->contentItem(), "highlightTitleLine"))
            QVERIFY(isPlain(line));
        UiTest::screenshot(m_window, QStringLiteral("hostile-highlights"));
    }

    // Whatever was shown, nothing was fetched from the pictures' server.
    void noPictureWasFetched()
    {
        QTest::qWait(1000);
        QCOMPARE(m_pixels.requestCount(), 0);
    }

    void cleanupTestCase()
    {
        delete m_engine;
        m_engine = nullptr;
    }
};

// The web engine is set up before the application object, as start-up does; the
// contents drawer and the highlights button sit in the Windows variant's top bar.
int main(int argc, char *argv[])
{
    qputenv("KORVEL_PLATFORM", "windows");
    Startup::initWebViews();
    QGuiApplication app(argc, argv);
    TestItemTexts test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_item_texts.moc"
