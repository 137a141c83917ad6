// A reader without a network, against korvel-local stopped for real (its process ended):
// signed in to the demo library, a book read and left at a page, Korvel closed, the cloud
// gone and the session's tokens expired meanwhile. Korvel started again (a new process in
// the same keyring and folders) is still signed in, shows the library it kept at once with
// the offline line, says of the document it never downloaded that it is not on this
// computer yet, opens the book at the page it was left at and reads on; started once more,
// still offline, the book opens where it was read to; with the cloud back, the next start
// sends that position and the server holds it.
#include "app/startup.h"
#include "core/deployment_settings.h"
#include "service/cache/file_service.h"
#include "service/user_service.h"
#include "sync_wait.h"
#include "item_journey.h"
#include "library_client.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

namespace {
// What the first run hands to the second, through its environment.
const char *const kLeftAt = "KORVEL_OFFLINE_LEFT_AT";
// Where the offline reading run writes the place it read to and its position.
const char *const kResult = "KORVEL_OFFLINE_RESULT";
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
        QQuickItem *page = openFromLibrary(demo(BookType::EPUB), QStringLiteral("Read Now"), QStringLiteral("readPage"));
        return page ? stateOf(page, "ReadPageState") : nullptr;
    }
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
        QCOMPARE(books()->unsentBookmarks(), 1);
        QFile result(qEnvironmentVariable(kResult));
        QVERIFY(result.open(QIODevice::WriteOnly));
        result.write((placeOf(reader) + QLatin1Char('\n') + reached).toUtf8());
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
        QCOMPARE(books()->unsentBookmarks(), 1);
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

    void theUnsentPositionGoesOut()
    {
        QTRY_VERIFY_WITH_TIMEOUT(books()->unsentBookmarks() == 0 && books()->pendingWrites() == 0, 30000);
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

        // Korvel quits; the cloud goes away for real; the tokens expire.
        KorvelApp::instance().finishWrites(std::chrono::seconds(10));
        delete m_engine;
        m_engine = nullptr;
        m_window = nullptr;
        QVERIFY(m_local.stop());
        QTest::qWait(9000);
        const QString resultFile = m_files.filePath(QStringLiteral("offline-result"));
        const auto run = [&](const char *mode, const QString &at) {
            return UiTest::runAgain(QString::fromLatin1(mode),
                                    {{QStringLiteral("KORVEL_DEPLOYMENT"), m_local.deploymentFile()},
                                     {QString::fromLatin1(kLeftAt), at},
                                     {QString::fromLatin1(kResult), resultFile}},
                                    240000);
        };
        QString failed = run("--reading-offline", leftAt);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QFile result(resultFile);
        QVERIFY(result.open(QIODevice::ReadOnly));
        const QStringList readTo = QString::fromUtf8(result.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(readTo.size(), 2);
        QVERIFY(readTo.first() != leftAt);
        failed = run("--still-offline", readTo.first());
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        // The cloud back (same data, same ports): the next start sends what was read offline.
        QVERIFY2(m_local.start(), qPrintable(m_local.errorString()));
        failed = run("--back-online", readTo.last());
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
        QCOMPARE(stored, readTo.last());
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
