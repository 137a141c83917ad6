// A reader without a network, against korvel-local stopped for real (its process ended):
// signed in to the demo library, a book read and left at a page, Korvel closed, the cloud
// gone and the session's tokens expired meanwhile. Korvel started again (a new process in
// the same keyring and folders) is still signed in, shows the library it kept at once with
// the offline line, plays the audiobook kept on the computer with its transcript, says
// of the document it never downloaded that it is not on this computer yet, opens the book
// at the page it was left at, reads on and highlights a passage; started once more, still offline, the book opens where it was read to with its
// new highlight; with the cloud back, the next start sends that position and highlight,
// and the server holds the position and the highlight once.
#include "app/startup.h"
#include "core/deployment_settings.h"
#include "core/snack_bar.h"
#include "service/cache/file_service.h"
#include "service/user_service.h"
#include "sync_wait.h"
#include "item_journey.h"
#include "screens/listen/widget/transcript_state.h"
#include "library_client.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

namespace {
// What the first run hands to the second, through its environment.
const char *const kLeftAt = "KORVEL_OFFLINE_LEFT_AT";
// Where the offline reading run writes the place it read to, its position and the text
// it highlighted.
const char *const kResult = "KORVEL_OFFLINE_RESULT";
// The text highlighted offline, for the later runs.
const char *const kHighlighted = "KORVEL_OFFLINE_HIGHLIGHTED";
} // namespace

class OfflineRun : public ItemJourney
{
protected:
    using ItemJourney::ItemJourney;

    int bookCells() { return UiTest::findAll(m_window->contentItem(), QStringLiteral("bookCell")).size(); }
};

// The later starts. Failures to reach the cloud are logged as warnings by design, so
// warnings do not fail the runs without it.
class LaterRun : public OfflineRun
{
protected:
    void startAgain(bool online)
    {
        UiTest::prepareApplication(online);
        DeploymentSettings::setCurrent(DeploymentSettings::load());
        // As start-up does: the stored session first (offline, its refresh cannot reach Cognito).
        QVERIFY(syncWait(KorvelApp::instance().users().init()));
        QVERIFY(startApp());
        QTRY_COMPARE_WITH_TIMEOUT(bookCells(), 3, 10000);
    }
    QObject *openTheBook()
    {
        m_page = openFromLibrary(demo(BookType::EPUB), QStringLiteral("Read Now"), QStringLiteral("readPage"));
        return m_page ? stateOf(m_page, "ReadPageState") : nullptr;
    }
    // The book's highlights with this text.
    static int highlightsWith(const QString &text)
    {
        int found = 0;
        for (const auto &highlight : highlights()->getHighlights(demo(BookType::EPUB).fileName))
            found += highlight->text == text ? 1 : 0;
        return found;
    }
    QQuickItem *m_page = nullptr;
    void leave()
    {
        QVERIFY(close(QStringLiteral("readPage")));
        QVERIFY(backToLibrary());
        KorvelApp::instance().finishWrites(std::chrono::seconds(10));
        delete m_engine;
        m_engine = nullptr;
    }
};

// Second start, the cloud gone and the tokens expired: the kept library, the book at its
// page and read on, the document never downloaded saying so.
class ReadingOffline : public LaterRun
{
    Q_OBJECT

private slots:
    void initTestCase() { startAgain(false); }

    void theKeptLibraryShowsAtOnceWithTheOfflineLine()
    {
        QVERIFY(find(QStringLiteral("libraryScreen")));
        QVERIFY(!find(QStringLiteral("loginScreen")));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("offlineBanner")) && find(QStringLiteral("offlineBanner"))->isVisible(), 30000);
        QVERIFY(frameState()->property("syncStatus").toString().startsWith(QStringLiteral("Offline: library as of ")));
        QCOMPARE(find(QStringLiteral("offlineStatus"))->property("text"), frameState()->property("syncStatus"));
        shot(QStringLiteral("offline-library"));
    }

    void theLibraryMarksWhatOpensOffline()
    {
        QVERIFY(markedOffline(demo(BookType::EPUB)));
        QVERIFY(markedOffline(demo(BookType::MP3)));
        QVERIFY(!markedOffline(demo(BookType::PDF)));
        // Keeping an item needs the network: it says so and nothing changes.
        QVERIFY(openDetail(demo(BookType::PDF)));
        QVERIFY(tap(QStringLiteral("keepButton")));
        QTRY_COMPARE_WITH_TIMEOUT(SnackBar::instance().text(),
                                  QStringLiteral("This item could not be downloaded. Please check your connection and try again."),
                                  30000);
        QCOMPARE(find(QStringLiteral("offlineState"))->property("text").toString(), QStringLiteral("Needs a connection to open"));
        shotInBothThemes(QStringLiteral("offline-detail"), find(QStringLiteral("detailPage")));
        SnackBar::instance().ok(); // read, and put away
        QVERIFY(backToLibrary());
    }

    // Kept from its detail page while online: it plays, and its transcript follows.
    void theKeptAudiobookPlaysWithItsTranscript()
    {
        QQuickItem *page = openFromLibrary(demo(BookType::MP3), QStringLiteral("Listen Now"), QStringLiteral("listenPage"));
        QObject *player = playingPlayer(page);
        QVERIFY(player);
        QVERIFY(tap(QStringLiteral("transcriptToggle")));
        TranscriptState *transcript = nullptr;
        QTRY_VERIFY((transcript = page->findChild<TranscriptState *>(QStringLiteral("transcriptState"))));
        QTRY_COMPARE_WITH_TIMEOUT(transcript->status(), TranscriptState::Status::Ready, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(transcript->currentSegment() >= 0, 15000);
        const int spoken = transcript->currentSegment();
        QTRY_VERIFY_WITH_TIMEOUT(transcript->currentSegment() > spoken, 15000);
        shot(QStringLiteral("offline-listening"));
        QVERIFY(tap(QStringLiteral("playButton")));
        QTRY_VERIFY(!player->property("playing").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(books()->unsentBookmarks(), 1, 10000); // where it was paused, to be sent
        QVERIFY(close(QStringLiteral("listenPage")));
        QVERIFY(backToLibrary());
    }

    void aDocumentNeverDownloadedSaysSo()
    {
        QQuickItem *page = openFromLibrary(demo(BookType::PDF), QStringLiteral("Read Now"), QStringLiteral("documentPage"));
        QVERIFY(page);
        QObject *document = stateOf(page, "DocumentPageState");
        QVERIFY(document);
        QTRY_COMPARE_WITH_TIMEOUT(document->property("loadFailure").toString(),
                                  QString::fromUtf8(NotOnThisComputer().what()), 30000);
        QTRY_VERIFY(find(QStringLiteral("readerFailure")) && find(QStringLiteral("readerFailure"))->isVisible());
        shot(QStringLiteral("offline-not-here"));
        QVERIFY(tap(QStringLiteral("backButton")));
        QVERIFY(QTest::qWaitFor([&] { return !find(QStringLiteral("documentPage")) && find(QStringLiteral("detailPage")); }, 10000));
        QVERIFY(backToLibrary());
    }

    void theBookOpensWhereItWasLeftAndReadsOn()
    {
        QObject *reader = openTheBook();
        QVERIFY(reader);
        QTRY_COMPARE_WITH_TIMEOUT(placeOf(reader), qEnvironmentVariable(kLeftAt), 30000);
        QCOMPARE(reader->property("loadFailure").toString(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!shownPassage().isEmpty(), 10000); // the page's text, drawn
        shot(QStringLiteral("offline-reading"));

        const Book book = demo(BookType::EPUB);
        const QString before = evaluate(ItemScripts::kBookCfi).toString();
        QVERIFY(turnPage());
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(ItemScripts::kBookCfi).toString() != before, 15000);
        const QString reached = settledPosition(book); // shown as the bookmark, unsent
        QVERIFY(!reached.isEmpty());
        QCOMPARE(books()->unsentBookmarks(), 2); // the audiobook's and the book's

        // A passage of this page highlighted: shown at once, waiting to be sent.
        QJsonObject passage;
        QTRY_VERIFY_WITH_TIMEOUT(!(passage = shownPassage()).isEmpty(), 10000);
        const QString text = passage.value(QStringLiteral("text")).toString();
        QVERIFY(highlightThroughPage(m_page, passage));
        QTRY_COMPARE_WITH_TIMEOUT(highlightsWith(text), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(highlights()->unsentChanges(), 1, 10000);
        shot(QStringLiteral("offline-highlighted"));
        QFile result(qEnvironmentVariable(kResult));
        QVERIFY(result.open(QIODevice::WriteOnly));
        result.write(QJsonDocument(QJsonArray{placeOf(reader), reached, text}).toJson());
        result.close();
        leave();
    }
};

// Third start, still offline: the book opens where it was read to without the cloud.
class StillOffline : public LaterRun
{
    Q_OBJECT

private slots:
    void initTestCase() { startAgain(false); }

    void theBookOpensWhereItWasReadOffline()
    {
        QObject *reader = openTheBook();
        QVERIFY(reader);
        QTRY_COMPARE_WITH_TIMEOUT(placeOf(reader), qEnvironmentVariable(kLeftAt), 30000);
        QCOMPARE(books()->unsentBookmarks(), 2);
        QCOMPARE(highlightsWith(qEnvironmentVariable(kHighlighted)), 1);
        QCOMPARE(highlights()->unsentChanges(), 1);
        leave();
    }
};

// Fourth start, the cloud back: the position read offline reaches it.
class BackOnline : public LaterRun
{
    Q_OBJECT

private slots:
    void initTestCase() { startAgain(true); }
    void init() { failOnWarnings(); }
    void cleanup() { UiTest::describeFailure(m_window); }

    void theUnsentPositionGoesOut()
    {
        QTRY_VERIFY_WITH_TIMEOUT(books()->unsentBookmarks() == 0 && books()->pendingWrites() == 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(highlights()->unsentChanges(), 0, 30000);
        QCOMPARE(highlightsWith(qEnvironmentVariable(kHighlighted)), 1);
        QVERIFY(!frameState()->property("offline").toBool());
        QCOMPARE(bookmarkOf(demo(BookType::EPUB)), qEnvironmentVariable(kLeftAt));
        KorvelApp::instance().finishWrites(std::chrono::seconds(10));
        delete m_engine;
        m_engine = nullptr;
    }
};

class TestOfflineJourney : public OfflineRun
{
    Q_OBJECT

    QTemporaryDir m_files;

public:
    // Tokens that expire within seconds: by the second start they need a refresh that
    // cannot happen.
    TestOfflineJourney()
        : OfflineRun({QStringLiteral("--seed-demo"), QStringLiteral("demo@korvel.local"), QStringLiteral("--token-lifetime"),
                      QStringLiteral("8")})
    {
    }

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

    void readThenLoseTheCloud()
    {
        const auto [email, password] = m_local.demoAccount();
        QVERIFY(tap(QStringLiteral("loginButton")));
        QVERIFY(type(QStringLiteral("emailField"), email));
        QVERIFY(type(QStringLiteral("passwordField"), password));
        QVERIFY(tap(QStringLiteral("loginSubmit")));
        QTRY_COMPARE_WITH_TIMEOUT(bookCells(), 3, 20000);

        // The book read and left a page on; the document never opened.
        const Book book = demo(BookType::EPUB);
        QQuickItem *page = openFromLibrary(book, QStringLiteral("Read Now"), QStringLiteral("readPage"));
        QVERIFY(page);
        QObject *reader = stateOf(page, "ReadPageState");
        QVERIFY(reader);
        QTRY_VERIFY_WITH_TIMEOUT(reader->property("currentPage").toInt() > 0, 30000);
        QString left = settledPosition(book);
        QVERIFY(!left.isEmpty());
        // On into a named chapter, past the cover.
        for (int turns = 0; turns < 6 && (turns < 2 || reader->property("titleText").toString().isEmpty()); ++turns) {
            QVERIFY(turnPage());
            QTRY_VERIFY_WITH_TIMEOUT(evaluate(ItemScripts::kBookCfi).toString() != left, 15000);
            left = settledPosition(book);
            QVERIFY(!left.isEmpty());
        }
        QVERIFY(!reader->property("titleText").toString().isEmpty());
        const QString leftAt = placeOf(reader);
        QVERIFY(close(QStringLiteral("readPage")));
        QVERIFY(backToLibrary());
        QTRY_VERIFY_WITH_TIMEOUT(markedOffline(book), 10000); // read: on this computer
        QVERIFY(!markedOffline(demo(BookType::PDF)));

        // The audiobook kept for the journey, on the reader's word.
        const Book audiobook = demo(BookType::MP3);
        QVERIFY(openDetail(audiobook));
        QCOMPARE(find(QStringLiteral("offlineState"))->property("text").toString(), QStringLiteral("Needs a connection to open"));
        QVERIFY(tap(QStringLiteral("keepButton")));
        QTRY_COMPARE_WITH_TIMEOUT(find(QStringLiteral("offlineState"))->property("text").toString(),
                                  QStringLiteral("Kept on this computer"), 30000);
        QVERIFY(find(QStringLiteral("removeDownloadButton")));
        QVERIFY(backToLibrary());
        QTRY_VERIFY_WITH_TIMEOUT(markedOffline(audiobook), 10000);

        // Korvel quits; the cloud goes away for real; the tokens expire.
        KorvelApp::instance().finishWrites(std::chrono::seconds(10));
        delete m_engine;
        m_engine = nullptr;
        m_window = nullptr;
        QVERIFY(m_local.stop());
        QTest::qWait(9000);
        const QString resultFile = m_files.filePath(QStringLiteral("offline-result"));
        QString highlighted;
        const auto run = [&](const char *mode, const QString &at) {
            return UiTest::runAgain(QString::fromLatin1(mode),
                                    {{QStringLiteral("KORVEL_DEPLOYMENT"), m_local.deploymentFile()},
                                     {QString::fromLatin1(kLeftAt), at},
                                     {QString::fromLatin1(kResult), resultFile},
                                     {QString::fromLatin1(kHighlighted), highlighted}},
                                    240000);
        };
        QString failed = run("--reading-offline", leftAt);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QFile result(resultFile);
        QVERIFY(result.open(QIODevice::ReadOnly));
        QStringList readTo;
        for (const QJsonValue &each : QJsonDocument::fromJson(result.readAll()).array())
            readTo.append(each.toString());
        QCOMPARE(readTo.size(), 3);
        QVERIFY(readTo.first() != leftAt);
        highlighted = readTo.last();
        failed = run("--still-offline", readTo.first());
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        // The cloud back (same data, same ports): the next start sends what was read offline.
        QVERIFY2(m_local.start(), qPrintable(m_local.errorString()));
        failed = run("--back-online", readTo.at(1));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QString token = syncWait(KorvelApp::instance().users().getAccessToken()).value_or(QString());
        QVERIFY(!token.isEmpty());
        const GraphqlReply listing = LibraryClient(m_local).listBooks(token);
        QVERIFY2(listing.ok(), qPrintable(listing.describe()));
        QString stored;
        for (const QJsonValue &item : listing.data(QStringLiteral("listBooks"))[QStringLiteral("items")].toArray()) {
            if (item[QStringLiteral("fileName")].toString() == book.fileName)
                stored = item[QStringLiteral("bookmark")][QStringLiteral("position")].toString();
        }
        QCOMPARE(stored, readTo.at(1));
        // The highlight made offline, once.
        const GraphqlReply highlights = LibraryClient(m_local).listHighlights(token);
        QVERIFY2(highlights.ok(), qPrintable(highlights.describe()));
        int withText = 0;
        for (const QJsonValue &item : highlights.data(QStringLiteral("listHighlights"))[QStringLiteral("items")].toArray())
            withText += item[QStringLiteral("text")].toString() == highlighted ? 1 : 0;
        QCOMPARE(withText, 1);
    }
};

// The web engine is set up before the application object, as start-up does. The second run
// keeps the first's folders (it inherits them) so that it finds what the first left.
int main(int argc, char *argv[])
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[argc - 1]) : QByteArray();
    const bool later = mode == "--reading-offline" || mode == "--still-offline" || mode == "--back-online";
    if (later)
        --argc;
    Startup::initWebViews();
    if (!later)
        UiTest::isolateEnvironment();
    QGuiApplication app(argc, argv);
    if (mode == "--reading-offline") {
        ReadingOffline test;
        return QTest::qExec(&test, argc, argv);
    }
    if (mode == "--still-offline") {
        StillOffline test;
        return QTest::qExec(&test, argc, argv);
    }
    if (mode == "--back-online") {
        BackOnline test;
        return QTest::qExec(&test, argc, argv);
    }
    TestOfflineJourney test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_offline_journey.moc"
