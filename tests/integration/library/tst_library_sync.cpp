// Catching up with the library after the network was gone, against korvel-local: a
// highlight whose answer was lost (the server killed once it had stored it) is sent again
// and stored once; and two computers of one account (each its own sign-in, kept library
// and network) that read the same book end on the position read last, by the time it was
// read, whichever of them was offline.
#include "library_fixture.h"
#include "library_fixtures.h"
#include "recording_relay.h"

#include "core/clock.h"
#include "core/http_client.h"
#include "core/preferences_store.h"
#include "provider/book_provider.h"
#include "provider/highlight_provider.h"
#include "service/api/client.h"
#include "service/book_service.h"
#include "service/cache/s3_cache_manager.h"
#include "service/offline/library_snapshot.h"
#include "service/secret_store.h"
#include "service/user_service.h"

#include "sync_wait.h"
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

namespace {
const QString kPassword = QStringLiteral("Correct-Horse-9");

// One computer: its own sign-in, kept library and network (a relay that can be cut off).
struct Computer
{
    Computer(LibraryFixture &fixture, const QString &email)
        : relay(fixture.deployment.apiUrl.port()), http(std::make_shared<HttpClient>(10000))
    {
        users = std::make_unique<UserService>(fixture.deployment, http,
                                              PreferencesStore::openFile(folder.filePath(QStringLiteral("preferences.ini"))),
                                              std::make_shared<MemorySecretStore>(), Clock::system());
        if (!syncWait(users->login(email, kPassword)))
            qFatal("could not sign in on this computer");
        ApiAnalytics quiet{[](const QString &) {}, [](const QString &) {}};
        auto api = std::make_shared<KorvelApiClient>(relay.urlFor(fixture.deployment.apiUrl), http,
                                                     IdentitySources::accessToken(*users), quiet);
        books = std::make_shared<BookService>(api, fixture.cache, IdentitySources::credentials(*users),
                                              fixture.deployment.bucketUrl, Clock::system());
        snapshot = std::make_shared<LibrarySnapshot>(folder.filePath(QStringLiteral("library")),
                                                     [email] { return email; });
    }

    QTemporaryDir folder;
    RecordingRelay relay;
    std::shared_ptr<HttpClient> http;
    std::unique_ptr<UserService> users;
    std::shared_ptr<BookService> books;
    std::shared_ptr<LibrarySnapshot> snapshot;
};

template<typename Provider>
bool firstLoad(Provider &provider)
{
    return QTest::qWaitFor([&] { return provider.isLoaded(); }, 20000);
}
} // namespace

class TestLibrarySync : public QObject
{
    Q_OBJECT

    LibraryFixture m_fixture;
    int m_users = 0;
    Book m_book;
    QString m_email;

    QString token() { return syncWait(m_fixture.users->getAccessToken()).value_or(QString()); }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.local.errorString()));
    }

    void init()
    {
        m_email = QStringLiteral("reader%1@example.com").arg(++m_users);
        QVERIFY(m_fixture.signUpAndLogin(m_email, kPassword));
        m_book = m_fixture.addBook("moby.epub", LibraryFixtures::epub("Moby", "An Author", "A Publisher"),
                                   "application/epub+zip");
    }

    void aCreateWhoseAnswerWasLostIsStoredOnce()
    {
        Computer computer(m_fixture, m_email);
        HighlightProvider highlights(computer.books, {}, computer.snapshot);
        QVERIFY(firstLoad(highlights));

        // The server stores the highlight, and is gone before its answer leaves.
        computer.relay.loseAnswerTo("CreateHighlight", [this] { m_fixture.local.kill(); });
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Failed to create highlight - "));
        const auto made = CfiHighlight::create(m_book.author, m_book.fileName, m_book.title,
                                               "epubcfi(/6/2!/4/2,/1:0,/1:9)", "Call me I", *Clock::system());
        QCOMPARE(syncWait(highlights.createHighlight(made)), made); // shown as made
        QVERIFY(!m_fixture.local.isRunning());
        QCOMPARE(highlights.unsentChanges(), 1);
        QCOMPARE(computer.snapshot->unsentHighlightChanges().size(), 1);

        QVERIFY2(m_fixture.local.start(), qPrintable(m_fixture.local.errorString()));
        syncWait(highlights.reloadHighlights());
        QCOMPARE(highlights.unsentChanges(), 0);
        QCOMPARE(highlights.getHighlights(m_book.fileName), QList<std::shared_ptr<Highlight>>{made});

        const GraphqlReply listing = m_fixture.client->listHighlights(token());
        QVERIFY2(listing.ok(), qPrintable(listing.describe()));
        const QJsonArray stored = listing.data(QStringLiteral("listHighlights"))[QStringLiteral("items")].toArray();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first()[QStringLiteral("highlightId")].toString(), made->highlightId.value_or(QString()));
    }

    // Each computer reads the book; one of them without a network. After both caught up,
    // both show, and the server holds, the position read last.
    void theLaterReadingWinsOnBoth_data()
    {
        QTest::addColumn<bool>("offlineReadsLast");
        QTest::newRow("read last offline, sent after the other") << true;
        QTest::newRow("read first offline, sent after the other") << false;
    }
    void theLaterReadingWinsOnBoth()
    {
        QFETCH(bool, offlineReadsLast);
        Computer laptop(m_fixture, m_email);
        Computer desktop(m_fixture, m_email);
        BookProvider onLaptop(laptop.books, {}, laptop.snapshot);
        BookProvider onDesktop(desktop.books, {}, desktop.snapshot);
        QVERIFY(firstLoad(onLaptop) && firstLoad(onDesktop));

        laptop.relay.setCutOff(true); // the laptop on a train
        const auto readOnLaptop = [&] {
            syncWait(onLaptop.updateBookmark(m_book.fileName, BookmarkType::CFI, "epubcfi(/6/8!/4/2)"));
        };
        const auto readOnDesktop = [&] {
            syncWait(onDesktop.updateBookmark(m_book.fileName, BookmarkType::CFI, "epubcfi(/6/4!/4/2)"));
        };
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Failed to create bookmark - "));
        if (offlineReadsLast) {
            readOnDesktop();
            QTest::qWait(20); // a later instant
            readOnLaptop();
        } else {
            readOnLaptop();
            QTest::qWait(20);
            readOnDesktop();
        }
        QCOMPARE(onLaptop.unsentBookmarks(), 1);
        const QString last = offlineReadsLast ? QStringLiteral("epubcfi(/6/8!/4/2)") : QStringLiteral("epubcfi(/6/4!/4/2)");

        laptop.relay.setCutOff(false); // back online
        syncWait(onLaptop.reloadBooks());
        QTRY_VERIFY_WITH_TIMEOUT(onLaptop.unsentBookmarks() == 0 && onLaptop.pendingWrites() == 0, 10000);
        syncWait(onDesktop.reloadBooks());
        QCOMPARE(onLaptop.getBook(m_book.fileName)->bookmark->position, last);
        QCOMPARE(onDesktop.getBook(m_book.fileName)->bookmark->position, last);
        const GraphqlReply listing = m_fixture.client->listBooks(token());
        QVERIFY2(listing.ok(), qPrintable(listing.describe()));
        QCOMPARE(listing.data(QStringLiteral("listBooks"))[QStringLiteral("items")][0][QStringLiteral("bookmark")]
                     [QStringLiteral("position")].toString(),
                 last);
    }
};

QTEST_GUILESS_MAIN(TestLibrarySync)

#include "tst_library_sync.moc"
