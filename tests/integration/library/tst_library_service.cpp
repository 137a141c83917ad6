// The library data path against korvel-local: listing order, highlights, bookmarks and
// deletion through the providers and BookService, and every failure logged and recorded
// as a Pinpoint event.
#include "analytics_hookup.h"
#include "counting_file_service.h"
#include "library_fixture.h"
#include "library_fixtures.h"
#include "recording_relay.h"

#include "core/clock.h"
#include "core/http_client.h"
#include "provider/book_provider.h"
#include "provider/highlight_provider.h"
#include "service/api/client.h"
#include "service/book_service.h"
#include "service/cache/s3_cache_manager.h"
#include "service/user_service.h"

#include "sync_wait.h"
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace {

// Keeps the order of the list, which the listing test relies on.
QStringList fileNames(const QList<Book> &books)
{
    QStringList names;
    for (const Book &book : books)
        names.append(book.fileName);
    return names;
}

// The spy is connected before isLoaded() is asked, so a load that finishes in between is not
// missed. A provider that has already loaded is accepted at once; otherwise the first change may
// take up to 20 seconds.
template<typename Provider>
void waitForFirstLoad(Provider &provider)
{
    QSignalSpy changed(&provider, &Provider::changed);
    QVERIFY(provider.isLoaded() || changed.wait(20000));
}

} // namespace

// The tests share one running server, and each starts with newUser(), so that exact list sizes and
// orders hold whatever the earlier tests left behind.
class TestLibraryService : public QObject
{
    Q_OBJECT

    LibraryFixture m_fixture;
    int m_users = 0;

    QString newUser()
    {
        const QString email = QStringLiteral("reader%1@example.com").arg(++m_users);
        // QVERIFY cannot be used in a function that returns a value, so a failed sign-in ends the
        // whole run.
        if (!m_fixture.signUpAndLogin(email))
            qFatal("could not sign in %s", qPrintable(email));
        return email;
    }
    Book addEpub(const QString &fileName, const QString &title)
    {
        return m_fixture.addBook(fileName, LibraryFixtures::epub(title, "An Author", "A Publisher", LibraryFixtures::jpeg()),
                                 "application/epub+zip");
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.local.errorString()));
        sendAnalyticsTo(m_fixture);
    }

    // Without bookmarks no order is promised, so the first listing is sorted before it is
    // compared. Then third.epub gets a bookmark, and First Book.epub a later one: after the reload
    // the newest comes first, and second.epub, which has none, comes last.
    void listingPutsRecentBookmarksFirst()
    {
        newUser();
        addEpub("First Book.epub", "First");
        addEpub("second.epub", "Second");
        addEpub("third.epub", "Third");
        BookProvider provider(m_fixture.books);
        waitForFirstLoad(provider);
        QStringList listed = fileNames(provider.books());
        listed.sort();
        QCOMPARE(listed, QStringList({"First Book.epub", "second.epub", "third.epub"}));

        syncWait(provider.updateBookmark("third.epub", BookmarkType::CFI, "epubcfi(/6/4)"));
        QTest::qWait(5); // distinct instants
        syncWait(provider.updateBookmark("First Book.epub", BookmarkType::CFI, "epubcfi(/6/8)"));
        // The provider shows the new position before any reload.
        QCOMPARE(provider.getBook("First Book.epub")->bookmark->position, QStringLiteral("epubcfi(/6/8)"));
        syncWait(provider.reloadBooks());
        QCOMPARE(fileNames(provider.books()), QStringList({"First Book.epub", "third.epub", "second.epub"}));
        QCOMPARE(provider.getBook("third.epub")->bookmark->type, BookmarkType::CFI);
    }

    void bookmarkIsStoredAndListed()
    {
        newUser();
        const Book book = m_fixture.addBook("notes.pdf", LibraryFixtures::pdf("Notes", "An Author"), "application/pdf");
        const auto stored = syncWait(m_fixture.books->updateBookmark(book.fileName, BookmarkType::PAGE_NUMBER, "12"));
        QVERIFY(stored);
        QCOMPARE(stored->position, QStringLiteral("12"));
        // Accepts a minute of difference either way, but not an unset or wrongly converted time.
        QVERIFY(qAbs(stored->createdAt.dateTime().msecsTo(QDateTime::currentDateTimeUtc())) < 60000);
        const QList<Book> listed = syncWait(m_fixture.books->listBooks()).items;
        QCOMPARE(listed.size(), 1);
        // The instant has to come back from the listing exactly as the write returned it, with no
        // precision lost.
        QCOMPARE(listed.first().bookmark->createdAt, stored->createdAt);
        QCOMPARE(listed.first().bookmark->type, BookmarkType::PAGE_NUMBER);
    }

    void highlightRoundTrip()
    {
        newUser();
        const Book book = addEpub("moby.epub", "Moby");
        HighlightProvider provider(m_fixture.books);
        waitForFirstLoad(provider);
        QVERIFY(provider.getHighlights(book.fileName).isEmpty());

        // A range CFI: the shared path, then the start and the end. Offsets 0 to 9 cover the nine
        // characters of "Call me I".
        auto made = CfiHighlight::create(book.author, book.fileName, book.title, "epubcfi(/6/2!/4/2,/1:0,/1:9)",
                                         "Call me I", *Clock::system());
        const auto stored = syncWait(provider.createHighlight(made));
        // Both are shared pointers, so this compares identity: the provider hands back the very
        // object it was given, now with an id.
        QCOMPARE(stored, made);
        QVERIFY(stored->highlightId && !stored->highlightId->isEmpty());

        syncWait(provider.reloadHighlights());
        const auto listed = provider.getHighlights(book.fileName);
        QCOMPARE(listed.size(), 1);
        // After a reload the comparison goes by id and text, not by pointer as above.
        QCOMPARE(listed.first()->highlightId, stored->highlightId);
        QCOMPARE(listed.first()->text, QStringLiteral("Call me I"));

        // The highlight is found by its position. It has to be gone from the provider at once, and
        // still be gone after the reload, which shows that the server dropped it too.
        syncWait(provider.deleteHighlight(book.fileName, made->position));
        QVERIFY(provider.getHighlights(book.fileName).isEmpty());
        syncWait(provider.reloadHighlights());
        QVERIFY(provider.highlights().isEmpty());

        // Without an id there is nothing to delete: the answer comes without a round trip.
        auto withoutId = CfiHighlight::create(book.author, book.fileName, book.title, "epubcfi(/6/2)", "x",
                                              *Clock::system());
        auto deletion = m_fixture.books->deleteHighlight(withoutId);
        // Asked before syncWait, which would also wait for a task that had to go to the server.
        QVERIFY(deletion.isReady());
        QCOMPARE(syncWait(std::move(deletion)), WriteOutcome::Refused);
    }

    void deletionDropsCachedFilesAndRecordsItsEvents_data()
    {
        QTest::addColumn<bool>("onServer");
        QTest::newRow("deleted") << true;
        QTest::newRow("unknown to the server") << false;
    }
    void deletionDropsCachedFilesAndRecordsItsEvents()
    {
        QFETCH(bool, onServer);
        newUser();
        Book book = addEpub("doomed.epub", "Doomed");
        QVERIFY(book.coverFileKey);
        // Both files are fetched first, so that there is something on disk for the deletion to
        // remove.
        const QString bookPath = syncWait(m_fixture.books->getFile(book.bookFileKey));
        const QString coverPath = syncWait(m_fixture.books->getFile(*book.coverFileKey));
        BookProvider provider(m_fixture.books);
        waitForFirstLoad(provider);
        if (!onServer) {
            // Only the name changes; the file keys still belong to doomed.epub. The server
            // therefore refuses the deletion while the cached files go all the same, and
            // doomed.epub stays in the provider and in the listing.
            book.fileName = QStringLiteral("never-uploaded.epub");
            // Qt Test also fails the test when an announced message does not come, so this checks
            // the logging as well.
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Failed to delete book - .*NotFound"));
        }
        // Events pile up over the whole run, so only those that arrive after this point are
        // compared.
        const QStringList before = acceptedEvents(m_fixture);

        QCOMPARE(syncWait(provider.deleteBook(book)), onServer);
        QVERIFY(!QFile::exists(bookPath));
        QVERIFY(!QFile::exists(coverPath));
        QCOMPARE(provider.getBook("doomed.epub").has_value(), !onServer);
        // Asks the server afresh instead of trusting the provider's own list.
        QCOMPARE(fileNames(syncWait(m_fixture.books->listBooks()).items).size(), onServer ? 0 : 1);
        // Both events reach Pinpoint; their order on the wire is not fixed (each send may fetch
        // credentials first), so compare them as a set here. The client test checks the call order.
        QStringList expected{"delete_book|result=initiated",
                             onServer ? "delete_book|result=success" : "delete_book|result=failure"};
        // Sorted like the arrived events: "failure" comes before "initiated", and "initiated"
        // before "success".
        expected.sort();
        const auto arrived = [&] {
            QStringList events = eventsSince(before, acceptedEvents(m_fixture));
            events.sort();
            return events;
        };
        // The events may arrive after deleteBook has returned, so the list is read again until it
        // matches or 10 seconds are over.
        QTRY_COMPARE_WITH_TIMEOUT(arrived(), expected, 10000);
    }

    void failuresAreLoggedAndRecorded()
    {
        const QString email = newUser();
        const Book book = addEpub("kept.epub", "Kept");
        HighlightProvider highlights(m_fixture.books);
        waitForFirstLoad(highlights);
        // Made while still signed in, because the deletion below needs a highlight with an id:
        // without one it would be refused with no request, and its message would not be logged.
        const auto stored = syncWait(highlights.createHighlight(
            CfiHighlight::create(book.author, book.fileName, book.title, "epubcfi(/6/2)", "text", *Clock::system())));
        QVERIFY(stored);
        syncWait(m_fixture.users->signOut());
        const QStringList before = acceptedEvents(m_fixture);

        const QString noSession = QStringLiteral(" - HTTP 401, UnauthorizedException: Valid authorization header not provided.");
        // A plain string has to match the whole message, so each of the five calls below must log
        // exactly its own text with the server's 401 answer.
        for (const char *message : {"Failed to list books", "Failed to list highlights", "Failed to create highlight",
                                    "Failed to delete highlight", "Failed to create bookmark"})
            QTest::ignoreMessage(QtCriticalMsg, (QString::fromLatin1(message) + noSession).toUtf8().constData());
        QVERIFY(!syncWait(m_fixture.books->listBooks()).ok());
        QVERIFY(!syncWait(m_fixture.books->listHighlights()).ok());
        QCOMPARE(syncWait(m_fixture.books->createHighlight(
                     CfiHighlight::create("a", "kept.epub", "t", "epubcfi(/6/4)", "x", *Clock::system()))),
                 WriteOutcome::Refused);
        QCOMPARE(syncWait(m_fixture.books->deleteHighlight(stored)), WriteOutcome::Refused);
        QVERIFY(!syncWait(m_fixture.books->updateBookmark("kept.epub", BookmarkType::CFI, "epubcfi(/6/4)")));

        QStringList expected;
        // The event carries the message alone, without the HTTP status and reason that the log
        // adds.
        for (const char *message : {"Failed to list books", "Failed to list highlights", "Failed to create highlight",
                                    "Failed to delete highlight", "Failed to create bookmark"})
            expected.append(QStringLiteral("exception|error_message=") + QLatin1String(message));
        expected.sort(); // sends run concurrently: their order on the wire is not fixed
        const auto arrived = [&] {
            QStringList events = eventsSince(before, acceptedEvents(m_fixture));
            events.sort();
            return events;
        };
        QTRY_COMPARE_WITH_TIMEOUT(arrived(), expected, 10000);
        QVERIFY(syncWait(m_fixture.users->login(email, "Correct-Horse-9")));
    }

    void noAuthorizationHeaderWithoutASession()
    {
        const QString email = newUser();
        // The relay stands between this client and the server and keeps the bytes sent, so the
        // headers can be read as they went out.
        RecordingRelay relay(m_fixture.deployment.apiUrl.port());
        QUrl endpoint = relay.url();
        endpoint.setPath(QStringLiteral("/graphql"));
        // Empty callbacks: the failure provoked below records no analytics event.
        ApiAnalytics quiet{[](const QString &) {}, [](const QString &) {}};
        // The token comes from the fixture's own user service, so signing out there takes it away
        // from this client too.
        auto api = std::make_shared<KorvelApiClient>(endpoint, std::make_shared<HttpClient>(10000),
                                                     IdentitySources::accessToken(*m_fixture.users), quiet);
        syncWait(api->listBooks());
        // A JWT starts with "eyJ", the Base64 form of the opening {" of its JSON header.
        QVERIFY2(relay.sent().contains("\r\nAuthorization: eyJ"), "with a session the token goes out");

        syncWait(m_fixture.users->signOut());
        // Marks where the signed-in traffic ends, so that mid() leaves just the bytes sent after
        // signing out.
        const qsizetype signedIn = relay.sent().size();
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Failed to list books - HTTP 401"));
        syncWait(api->listBooks());
        const QByteArray withoutSession = relay.sent().mid(signedIn);
        // Shows that a request did go out; with no bytes at all, the check for a missing header
        // would pass for nothing.
        QVERIFY(withoutSession.startsWith("POST /graphql "));
        // Header names are case-insensitive, so the bytes are lowered before the search.
        QVERIFY2(!withoutSession.toLower().contains("\r\nauthorization:"), withoutSession.constData());
        QVERIFY(syncWait(m_fixture.users->login(email, "Correct-Horse-9")));
    }
};

QTEST_GUILESS_MAIN(TestLibraryService)
#include "tst_library_service.moc"
