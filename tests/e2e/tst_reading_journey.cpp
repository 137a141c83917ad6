// A new reader's whole reading journey through the real root against korvel-local, in the
// layout of the platform the test runs as: sign up, confirm with the mailed code, log in,
// upload an EPUB through the frame, open it, turn pages, highlight, leave; then Korvel
// started again (a second process in the same keyring and folders): the session is back
// without a sign-in, the book leads the "Continue" row and opens from it at its bookmark,
// reopens there from its detail page too, the highlight is on the highlights
// screen and opens the book at it, the Markdown export holds it, the theme chosen in the
// settings reaches the whole frame, once the book is deleted its highlight opens nothing,
// and the screen views of both runs reach Pinpoint in order.
#include "app/startup.h"
#include "core/deployment_settings.h"
#include "core/snack_bar.h"
#include "service/user_service.h"
#include "sync_wait.h"
#include "item_journey.h"
#include "models/highlight.h"
#include "reader_fixtures.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

namespace {

const QString kTitle = QStringLiteral("A Short Journey");
const QString kFileName = QStringLiteral("A Short Journey.epub");

// What the first run hands to the second, through its environment.
const char *const kLeftAt = "KORVEL_JOURNEY_LEFT_AT";
const char *const kPassage = "KORVEL_JOURNEY_PASSAGE";

} // namespace

// What both runs add to the item journeys: the tabs.
class ReadingRun : public ItemJourney
{
protected:
    using ItemJourney::ItemJourney;

    bool tab(const QString &name) { return tap((m_windows ? QStringLiteral("sideMenu") : QStringLiteral("bottomBar")) + name); }
};

// The second start: nothing typed, everything where it was left.
class AfterRestart : public ReadingRun
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        UiTest::prepareApplication();
        DeploymentSettings::setCurrent(DeploymentSettings::load());
        // As start-up does: the stored session first, then the root.
        QVERIFY(syncWait(KorvelApp::instance().users().init()));
        QVERIFY(startApp());
    }

    void init() { failOnWarnings(); }
    void cleanup() { UiTest::describeFailure(m_window); }

    void sessionIsBackWithoutASignIn()
    {
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("customMenuBar")), 20000);
        QVERIFY(!find(QStringLiteral("loginButton")));
        QTRY_VERIFY_WITH_TIMEOUT(books()->getBook(kFileName), 20000);
        QTRY_COMPARE(UiTest::findAll(m_window->contentItem(), QStringLiteral("bookCell")).size(), 1);
    }

    // The book read in the first run leads the "Continue" row and opens from it straight
    // at its bookmark, without the detail page.
    void continueRowOpensTheBookWhereItWasLeft()
    {
        QTRY_COMPARE(UiTest::findAll(m_window->contentItem(), QStringLiteral("continueItem")).size(), 1);
        QTRY_COMPARE(find(QStringLiteral("continueCover"))->property("status").toInt(), 1); // Image.Ready: drawn
        QVERIFY(UiTest::settle(m_window) && UiTest::waitForFrame(m_window));
        shot(QStringLiteral("journey-continue-row"));
        QVERIFY(tap(QStringLiteral("continueItem")));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("readPage")), 20000);
        QVERIFY(!find(QStringLiteral("detailPage")));
        QObject *reader = stateOf(find(QStringLiteral("readPage")), "ReadPageState");
        QVERIFY(reader);
        QTRY_COMPARE_WITH_TIMEOUT(placeOf(reader), qEnvironmentVariable(kLeftAt), 30000);
        if (!m_windows)
            QVERIFY(tap(QStringLiteral("barToggleButton")));
        QVERIFY(tap(QStringLiteral("backButton")));
        QTRY_VERIFY(!find(QStringLiteral("readPage")) && find(QStringLiteral("libraryScreen")));
    }

    void bookReopensAtItsBookmark()
    {
        QQuickItem *page = openFromLibrary(*books()->getBook(kFileName), QStringLiteral("Read Now"), QStringLiteral("readPage"));
        QVERIFY(page);
        QObject *reader = stateOf(page, "ReadPageState");
        QVERIFY(reader);
        QTRY_COMPARE_WITH_TIMEOUT(placeOf(reader), qEnvironmentVariable(kLeftAt), 30000);
        shot(QStringLiteral("journey-reopened"));
        QVERIFY(close(QStringLiteral("readPage")));
        QVERIFY(backToLibrary());
    }

    void highlightOpensTheBookAtIt()
    {
        const QJsonObject passage = QJsonDocument::fromJson(qgetenv(kPassage)).object();
        QVERIFY(tab(QStringLiteral("Highlights")));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("highlightCard")), 20000);
        QCOMPARE(UiTest::findAll(m_window->contentItem(), QStringLiteral("highlightCard")).size(), 1);
        QCOMPARE(find(QStringLiteral("highlightText"))->property("text").toString(), passage.value("text").toString());
        shot(QStringLiteral("journey-highlights"));
        QVERIFY(tap(QStringLiteral("highlightTitleLine")));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("readPage")), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(shownPassage(), passage, 30000);
        QVERIFY(UiTest::settle(m_window));
        if (!m_windows)
            QVERIFY(tap(QStringLiteral("barToggleButton")));
        QVERIFY(tap(QStringLiteral("backButton")));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("highlightsScreen")) && !find(QStringLiteral("readPage")), 10000);
    }

    // The export of the book's highlights, as the save dialog's accept asks for it.
    void highlightsExportToMarkdown()
    {
        const QJsonObject passage = QJsonDocument::fromJson(qgetenv(kPassage)).object();
        QObject *state = stateOf(find(QStringLiteral("highlightsScreen")), "HighlightsScreenState");
        QVERIFY(state);
        QTemporaryDir dir;
        const QUrl file = QUrl::fromLocalFile(dir.filePath(QStringLiteral("highlights.md")));
        bool written = false;
        QVERIFY(QMetaObject::invokeMethod(state, "exportTo", Q_RETURN_ARG(bool, written), Q_ARG(QUrl, file),
                                          Q_ARG(QString, kFileName)));
        QVERIFY(written);
        QFile exported(file.toLocalFile());
        QVERIFY(exported.open(QIODevice::ReadOnly));
        const auto stored = highlights()->getHighlights(kFileName);
        QCOMPARE(stored.size(), 1);
        // The section is the spine item the highlight's CFI names: /6/4 is the second.
        const int spineStep = QRegularExpression(QStringLiteral("^epubcfi\\(/6/(\\d+)"))
                                  .match(passage.value("cfi").toString()).captured(1).toInt();
        QVERIFY(spineStep > 0);
        const QString expected = QStringLiteral("# Highlights\n\n## %1\n\nby Fixture Author\n\n> %2\n\nSection %3 · %4\n")
                                     .arg(kTitle, passage.value("text").toString().simplified())
                                     .arg(spineStep / 2)
                                     .arg(stored.first()->createdAt.dateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        QCOMPARE(QString::fromUtf8(exported.readAll()), expected);
    }

    // Dark chosen in the settings: the frame around every tab follows, not only the page shown.
    void themeReachesTheWholeFrame()
    {
        const auto lightness = [this] {
            return UiTest::waitForFrame(m_window) ? m_window->grabWindow().pixelColor(m_window->width() - 8, m_window->height() / 2).lightness()
                                                 : -1;
        };
        QVERIFY(tab(QStringLiteral("Settings")));
        QTRY_VERIFY(find(QStringLiteral("settingsPage")));
        QVERIFY(lightness() > 200);
        QVERIFY(tap(QStringLiteral("themeTile")));
        QTRY_VERIFY(find(QStringLiteral("themeScreen")));
        QVERIFY(tap(QStringLiteral("darkThemeTile"))); // chosen, and back on the settings
        QTRY_VERIFY(!find(QStringLiteral("themeScreen")) && find(QStringLiteral("settingsPage")));
        QTRY_VERIFY_WITH_TIMEOUT(lightness() < 60, 5000);
        QVERIFY(tab(QStringLiteral("Library")));
        QTRY_VERIFY(find(QStringLiteral("libraryScreen")));
        QTRY_VERIFY_WITH_TIMEOUT(lightness() < 60, 5000);
        shot(QStringLiteral("journey-library-dark"));
        QVERIFY(tab(QStringLiteral("Highlights")));
        QTRY_VERIFY_WITH_TIMEOUT(lightness() < 60, 5000);
        shot(QStringLiteral("journey-highlights-dark"));
    }

    // The book deleted: its highlight stays listed, and tapping it opens nothing.
    void aDeletedItemsHighlightOpensNothing()
    {
        QVERIFY(tab(QStringLiteral("Library")));
        QTRY_COMPARE(UiTest::findAll(m_window->contentItem(), QStringLiteral("bookCell")).size(), 1);
        QVERIFY(UiTest::settle(m_window));
        UiTest::click(UiTest::findAll(m_window->contentItem(), QStringLiteral("bookCell")).first());
        QTRY_VERIFY(find(QStringLiteral("detailPage")));
        QVERIFY(tap(QStringLiteral("deleteButton")));
        QObject *dialog = find(QStringLiteral("detailPage"))->findChild<QObject *>(QStringLiteral("deleteDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QVERIFY(tap(QStringLiteral("confirmDelete")));
        QTRY_VERIFY_WITH_TIMEOUT(!find(QStringLiteral("detailPage")) && !books()->getBook(kFileName), 20000);

        QVERIFY(tab(QStringLiteral("Highlights")));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("highlightTitleLine")), 10000);
        QVERIFY(tap(QStringLiteral("highlightTitleLine")));
        QVERIFY(!QTest::qWaitFor([&] { return find(QStringLiteral("readPage")) != nullptr; }, 2000));
        QVERIFY(find(QStringLiteral("highlightsScreen")));
    }

    // As the app quits: its last writes and screen views answered first.
    void cleanupTestCase()
    {
        KorvelApp::instance().finishWrites(std::chrono::seconds(10));
        delete m_engine;
        m_engine = nullptr;
    }
};

class TestReadingJourney : public ReadingRun
{
    Q_OBJECT

    QTemporaryDir m_files;

public:
    // Tokens and storage credentials that expire every few seconds: the journey and the
    // restart go through silent refreshes all along.
    TestReadingJourney()
        : ReadingRun({QStringLiteral("--token-lifetime"), QStringLiteral("10"), QStringLiteral("--credentials-lifetime"),
                      QStringLiteral("10")})
    {
    }

private:
    // The screens viewed, in the order of their events' times, as korvel-local's Pinpoint
    // received them.
private slots:
    void initTestCase()
    {
        UiTest::prepareApplication();
        QVERIFY2(m_local.start(), qPrintable(m_local.errorString()));
        DeploymentSettings::setCurrent(DeploymentSettings::fromFile(m_local.deploymentFile()));
        QVERIFY(startApp());
    }

    void init() { failOnWarnings(); }
    void cleanup() { UiTest::describeFailure(m_window); }

    void readingAcrossARestart()
    {
        // A new reader: sign up, the mailed code, log in to an empty library.
        QVERIFY(signUpAndLogIn(QStringLiteral("Journey Reader"), QStringLiteral("journey.reader@example.com"),
                               QStringLiteral("Correct-Horse-9")));

        // An EPUB of the reader's own, through the frame's upload entry.
        const QString path = ReaderFixtures::write(
            m_files.path(), kFileName,
            ReaderFixtures::epub3(kTitle, {{QStringLiteral("Leaving Home"), {}, 30}, {QStringLiteral("On the Road"), {}, 30},
                                           {QStringLiteral("Arriving"), {}, 30}}));
        QVERIFY(uploadThroughFrame({QUrl::fromLocalFile(path)}));
        QVERIFY(books()->getBook(kFileName));
        QCOMPARE(SnackBar::instance().text(), QStringLiteral("Books uploaded successfully!"));
        SnackBar::instance().hide();
        QCOMPARE(books()->getBook(kFileName)->title, kTitle);

        // Opened, pages turned into the first chapter and on, a passage highlighted, left.
        const Book book = *books()->getBook(kFileName);
        QTRY_COMPARE_WITH_TIMEOUT(UiTest::findAll(m_window->contentItem(), QStringLiteral("bookCell")).size(), 1, 10000);
        // The book has no cover of its own: the library draws one from its title.
        QVERIFY(!book.coverFileKey);
        QQuickItem *cover = UiTest::findItem(cellOf(book), QStringLiteral("gridCover"));
        QVERIFY(cover);
        QCOMPARE(cover->property("source").toUrl().host(), QStringLiteral("drawn"));
        QTRY_COMPARE(cover->property("status").toInt(), 1); // Image.Ready
        QTRY_VERIFY(!SnackBar::instance().isVisible());
        QQuickItem *page = openFromLibrary(book, QStringLiteral("Read Now"), QStringLiteral("readPage"));
        QVERIFY(page);
        QObject *reader = stateOf(page, "ReadPageState");
        QVERIFY(reader);
        QTRY_VERIFY_WITH_TIMEOUT(reader->property("currentPage").toInt() > 0, 30000);
        QString left = settledPosition(book);
        QVERIFY(!left.isEmpty());
        for (int turns = 0; turns < 3; ++turns) {
            QVERIFY(turnPage());
            QTRY_VERIFY_WITH_TIMEOUT(evaluate(ItemScripts::kBookCfi).toString() != left, 15000);
            left = settledPosition(book);
            QVERIFY(!left.isEmpty());
        }
        QVERIFY(!reader->property("titleText").toString().isEmpty());
        QJsonObject passage;
        QTRY_VERIFY_WITH_TIMEOUT(!(passage = shownPassage()).isEmpty(), 10000);
        QVERIFY(highlightThroughPage(page, passage));
        QTRY_COMPARE_WITH_TIMEOUT(highlights()->getHighlights(kFileName).size(), 1, 15000);
        QCOMPARE(settledPosition(book), left);
        const QString leftAt = placeOf(reader);
        shot(QStringLiteral("journey-reading"));
        QVERIFY(close(QStringLiteral("readPage")));
        QVERIFY(backToLibrary());

        // Korvel quits (its writes finished) and starts again as a new process.
        KorvelApp::instance().finishWrites(std::chrono::seconds(10));
        delete m_engine;
        m_engine = nullptr;
        m_window = nullptr;
        const QString failed = UiTest::runAgain(
            QStringLiteral("--after-restart"),
            {{QStringLiteral("KORVEL_DEPLOYMENT"), m_local.deploymentFile()},
             {QString::fromLatin1(kLeftAt), leftAt},
             {QString::fromLatin1(kPassage), QString::fromUtf8(QJsonDocument(passage).toJson(QJsonDocument::Compact))}},
            240000);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        // Both runs' screen views reached Pinpoint in the order the reader went through them.
        QStringList expected;
        for (const char *screen : {"sign_up", "confirmation", "login", "library", "detail", "read", // first run
                                   "library", "read", "detail", "read", "highlights", "read", "settings"}) // after the restart
            expected.append(QStringLiteral("screen_view|") + QLatin1String(screen));
        QTRY_COMPARE_WITH_TIMEOUT(LocalDeployment::firstMissingInOrder(m_local.analyticsEvents(), expected), QString(), 10000);
    }
};

// The web engine is set up before the application object, as start-up does. The second run
// keeps the first's folders (it inherits them) so that it finds what the first left.
int main(int argc, char *argv[])
{
    const bool restarted = argc > 1 && qstrcmp(argv[argc - 1], "--after-restart") == 0;
    if (restarted)
        --argc;
    Startup::initWebViews();
    if (!restarted)
        UiTest::isolateEnvironment();
    QGuiApplication app(argc, argv);
    if (restarted) {
        AfterRestart test;
        return QTest::qExec(&test, argc, argv);
    }
    TestReadingJourney test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_reading_journey.moc"
