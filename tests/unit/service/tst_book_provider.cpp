// BookProvider over a scripted library: the listing's order and identity rules, changes
// only after the service confirmed them, one notification per change, failures that keep
// what is shown, writes in the reader's order, sessions that never mix, and its list model.
#include "library_records.h"
#include "scripted_library.h"

#include "core/session_generation.h"
#include "provider/book_list_model.h"
#include "provider/book_provider.h"

#include "sync_wait.h"
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace LibraryRecords;

namespace {
// Flattens each book to "fileName:title" in list order, so a single comparison checks the order,
// which files are present and which record won. A book built without a title reads "b.pdf:Title".
QStringList namesOf(const QList<Book> &books)
{
    QStringList names;
    for (const Book &book : books)
        names.append(book.fileName + QLatin1Char(':') + book.title);
    return names;
}
} // namespace

// Each test queues its answers in m_library before making the call that will use them. Listings
// are handed out in the order they were queued, so the order of the push_back calls has to match
// the order of the requests.
class TestBookProvider : public QObject
{
    Q_OBJECT

    std::shared_ptr<ScriptedLibrary> m_library;

    // A provider whose first listing has arrived.
    std::unique_ptr<BookProvider> loadedProvider(QList<Book> books)
    {
        // Has to be queued before the provider is built, because the constructor itself asks for
        // the first listing.
        m_library->bookListings.push_back({std::move(books)});
        auto provider = std::make_unique<BookProvider>(m_library);
        QSignalSpy changed(provider.get(), &BookProvider::changed);
        // wait() runs the event loop until the signal comes. QVERIFY cannot be used here: on
        // failure it does a bare return, which does not compile in a function that returns a
        // value, so a timeout aborts the whole run instead.
        if (!changed.wait(5000))
            qFatal("the first listing never arrived");
        return provider;
    }

private slots:
    // Qt Test calls this before every test and every data row, so queued answers, delays and the
    // recorded calls never carry over from one to the next.
    void init() { m_library = std::make_shared<ScriptedLibrary>(); }

    void firstListingFillsTheLibrary_data()
    {
        QTest::addColumn<QList<Book>>("listing");
        QTest::addColumn<QStringList>("books");
        QTest::newRow("listing as received") << QList<Book>{book("b.pdf"), book("a.epub")}
                                             << QStringList{"b.pdf:Title", "a.epub:Title"};
        QTest::newRow("empty library") << QList<Book>{} << QStringList{};
        // Three records for two files give two books: the second a.epub record replaces the title
        // but stays in the first one's place, ahead of b.pdf.
        QTest::newRow("same file twice: later record, earlier place")
            << QList<Book>{book("a.epub", "First"), book("b.pdf"), book("a.epub", "Second")}
            << QStringList{"a.epub:Second", "b.pdf:Title"};
    }
    void firstListingFillsTheLibrary()
    {
        QFETCH(QList<Book>, listing);
        m_library->bookListings.push_back({listing, 20});
        BookProvider provider(m_library);
        QSignalSpy changed(&provider, &BookProvider::changed);
        // Nothing has run the event loop yet, so this is the state before any answer. isLoaded()
        // is what tells a library still waiting for its listing from one that is really empty.
        QVERIFY(!provider.isLoaded());
        QVERIFY(provider.books().isEmpty());

        QVERIFY(changed.wait(5000));
        QVERIFY(provider.isLoaded());
        QTEST(namesOf(provider.books()), "books");
        // Holds for the empty row too: an empty listing is still announced, since going from not
        // loaded to loaded is a change in itself.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(m_library->calls, QStringList{"listBooks"});
    }

    // Overlapping reloads: the one asked for last decides, whenever the other answers.
    void onlyTheLatestReloadCounts()
    {
        auto provider = loadedProvider({book("a.epub")});
        m_library->bookListings.push_back({{book("slow.epub")}, 150});
        m_library->bookListings.push_back({{book("fast.epub")}, 0});
        QSignalSpy changed(provider.get(), &BookProvider::changed);
        // The first call takes the 150 ms listing and the second the immediate one, so the answers
        // come back in the opposite order to the requests.
        auto slow = provider->reloadBooks();
        auto fast = provider->reloadBooks();
        // Both must be finished before checking. Looking as soon as the fast one is done would
        // pass even if the slow listing overwrote it later.
        QTRY_VERIFY_WITH_TIMEOUT(slow.isReady() && fast.isReady(), 5000);
        QCOMPARE(namesOf(provider->books()), QStringList{"fast.epub:Title"});
        QCOMPARE(changed.size(), 1);
    }

    // A listing that fails keeps what is shown and says why; the next good one clears that.
    void failedReloadKeepsTheLibrary()
    {
        auto provider = loadedProvider({book("a.epub"), book("b.pdf")});
        // An empty list together with an error text is how a failed listing is scripted; the empty
        // list must not be mistaken for an empty library.
        m_library->bookListings.push_back({{}, 5, "Failed to list books: network error: Connection refused"});
        QSignalSpy failed(provider.get(), &BookProvider::reloadFailed);
        syncWait(provider->reloadBooks());
        QCOMPARE(namesOf(provider->books()), QStringList({"a.epub:Title", "b.pdf:Title"}));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("Failed to list books: network error: Connection refused"));
        // The signal and failure() carry the same text, so a view created after the signal can
        // still show the reason.
        QCOMPARE(provider->failure(), failed.first().first().toString());

        m_library->bookListings.push_back({{book("c.epub")}, 5});
        syncWait(provider->reloadBooks());
        QCOMPARE(namesOf(provider->books()), QStringList{"c.epub:Title"});
        QVERIFY(provider->failure().isEmpty());
    }

    // Sign-out (or another user) empties the library at once; nothing begun before lands
    // afterwards: not A's listing, not A's bookmark, not A's upload.
    void aNewSessionStartsEmptyAndDropsLateAnswers()
    {
        // Shared with the provider, so that advancing it here ends the session the provider is
        // working in.
        auto session = std::make_shared<SessionGeneration>();
        Book withBookmark = book("a.epub", "A's book");
        withBookmark.bookmark = bookmark("p1", "2024-01-01T00:00:00Z");
        m_library->bookListings.push_back({{withBookmark}, 0});
        BookProvider provider(m_library, session);
        QTRY_VERIFY_WITH_TIMEOUT(provider.isLoaded(), 5000);

        // Applies to the bookmark write and the upload, while a listing brings its own delay. All
        // three answers are thus still on their way when the session changes.
        m_library->delayMs = 100;
        m_library->echoBookmarks = true;
        m_library->bookListings.push_back({{book("late.epub", "A's late listing")}, 100});
        Book uploaded = book("upload.epub", "A's upload");
        m_library->uploadAnswers.push_back(uploaded);
        auto reload = provider.reloadBooks();
        auto write = provider.updateBookmark("a.epub", BookmarkType::CFI, "p2");
        auto upload = provider.uploadBook("upload.epub", "/tmp/upload.epub");
        // Created after the first listing and the three requests, so it counts only what the
        // session change causes.
        QSignalSpy changed(&provider, &BookProvider::changed);

        session->advance(); // A signs out
        // Checked without running the event loop in between: the library has to be emptied inside
        // advance() itself, with one notification.
        QCOMPARE(changed.size(), 1);
        QVERIFY(provider.books().isEmpty());
        QVERIFY(!provider.isLoaded());

        // At 300 ms, B's listing comes well after A's answers at about 100 ms. That leaves a
        // stretch in which anything of A's that slipped through would show up in an otherwise
        // empty library.
        m_library->bookListings.push_back({{book("b.epub", "B's book")}, 300}); // B's listing held back
        auto reloadOfB = provider.reloadBooks();
        QTRY_VERIFY_WITH_TIMEOUT(reload.isReady() && write.isReady() && upload.isReady(), 5000);
        QVERIFY(provider.books().isEmpty()); // nothing of A's arrived into B's session
        // The library did answer with a book, yet the caller gets no result, because the upload
        // belonged to the session that ended.
        QVERIFY(!syncWait(std::move(upload)));
        QTRY_VERIFY_WITH_TIMEOUT(reloadOfB.isReady(), 5000);
        QCOMPARE(namesOf(provider.books()), QStringList{"b.epub:B's book"});
    }

    // Page turns give positions faster than the server answers: they go out one at a time,
    // the newest waiting one replacing the others, so the last position is what stays.
    void bookmarkWritesKeepTheReadersOrder()
    {
        auto provider = loadedProvider({book("a.epub")});
        m_library->echoBookmarks = true;
        // p1 is held for 120 ms so that it is still out when the other three positions are given.
        m_library->bookmarkDelays = {120, 0, 0};
        auto first = provider->updateBookmark("a.epub", BookmarkType::CFI, "p1");
        // The returned handle is dropped on each pass, and the write goes on regardless. p2 waits,
        // p3 takes its place, then p4 takes p3's, so p2 and p3 are never sent.
        for (const char *position : {"p2", "p3", "p4"})
            auto later = provider->updateBookmark("a.epub", BookmarkType::CFI, position);
        QCOMPARE(provider->pendingWrites(), 2); // one out, one waiting
        QSignalSpy settled(provider.get(), &BookProvider::writesSettled);
        QVERIFY(settled.wait(5000));
        // mid(1) skips the "listBooks" call made when the provider was built.
        QCOMPARE(m_library->calls.mid(1), QStringList({"updateBookmark a.epub p1", "updateBookmark a.epub p4"}));
        QCOMPARE(provider->getBook("a.epub")->bookmark->position, QStringLiteral("p4"));
        QCOMPARE(provider->pendingWrites(), 0);
    }

    // A listing read before a bookmark was stored does not take the book back to where it was.
    void aListingNeverTakesABookmarkBack()
    {
        Book listed = book("a.epub");
        listed.bookmark = bookmark("p1", "2024-01-01T00:00:00Z");
        auto provider = loadedProvider({listed});
        // This listing is requested first but answers last, and still carries p1 from January,
        // while the write below is answered with p2 from June.
        m_library->bookListings.push_back({{listed, book("b.pdf")}, 150});
        auto reload = provider->reloadBooks();
        m_library->bookmarkAnswer = bookmark("p2", "2024-06-01T00:00:00Z");
        syncWait(provider->updateBookmark("a.epub", BookmarkType::CFI, "p2"));
        QTRY_VERIFY_WITH_TIMEOUT(reload.isReady(), 5000);
        // The late listing is not thrown away as a whole: b.pdf is taken from it, and only the
        // older bookmark of a.epub is passed over.
        QCOMPARE(namesOf(provider->books()), QStringList({"a.epub:Title", "b.pdf:Title"}));
        QCOMPARE(provider->getBook("a.epub")->bookmark->position, QStringLiteral("p2"));
    }

    void bookmarkIsShownOnceStoredOrNotTaken_data()
    {
        QTest::addColumn<std::optional<Bookmark>>("answer");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("position");  // of b.pdf's bookmark afterwards
        QTest::addColumn<int>("notifications");
        QTest::addColumn<int>("unsent");
        QTest::newRow("stored") << std::optional(bookmark("p2", "2024-05-01T00:00:00Z")) << "b.pdf" << "p2" << 1 << 0;
        // Not taken (no network): shown here at once, kept to be sent later.
        QTest::newRow("not taken") << std::optional<Bookmark>() << "b.pdf" << "p2" << 1 << 1;
        // The write is answered, but there is no book left to attach it to. b.pdf keeps p1, nobody
        // is notified and nothing counts as unsent.
        QTest::newRow("book no longer listed") << std::optional(bookmark("p2", "2024-05-01T00:00:00Z")) << "gone.epub"
                                               << "p1" << 0 << 0;
    }
    void bookmarkIsShownOnceStoredOrNotTaken()
    {
        QFETCH(std::optional<Bookmark>, answer);
        QFETCH(QString, fileName);
        Book withBookmark = book("b.pdf");
        withBookmark.bookmark = bookmark("p1", "2024-01-01T00:00:00Z");
        auto provider = loadedProvider({book("a.epub"), withBookmark});
        m_library->bookmarkAnswer = answer;
        m_library->delayMs = 10;
        QSignalSpy changed(provider.get(), &BookProvider::changed);

        auto update = provider->updateBookmark(fileName, BookmarkType::CFI, "p2");
        // Until the library has answered one way or the other, the old position stays visible.
        QCOMPARE(provider->getBook("b.pdf")->bookmark->position, QStringLiteral("p1"));
        QTRY_VERIFY_WITH_TIMEOUT(update.isReady(), 5000);

        QTEST(provider->getBook("b.pdf")->bookmark->position, "position");
        // QTEST needs the same type as the column, which is int, whereas size() returns qsizetype.
        QTEST(int(changed.size()), "notifications");
        QTEST(provider->unsentBookmarks(), "unsent");
        QCOMPARE(namesOf(provider->books()), QStringList({"a.epub:Title", "b.pdf:Title"}));
        // The write is sent even for gone.epub: a file missing from the listing does not stop the
        // request.
        QCOMPARE(m_library->calls.last(), QStringLiteral("updateBookmark %1 p2").arg(fileName));
    }

    // How far through the item a position is stays with that position: across the server's
    // answer (which knows nothing of it) and a listing of the same position, but not onto a
    // position read elsewhere since.
    void progressStaysWithItsPosition_data()
    {
        QTest::addColumn<std::optional<Bookmark>>("answer");
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("listedAt");
        QTest::addColumn<double>("afterListing"); // -1: none
        QTest::newRow("stored, listed again") << std::optional(bookmark("p2", "2024-05-01T00:00:00Z")) << "p2"
                                              << "2024-05-01T00:00:00Z" << 0.4;
        // p3 is newer than the stored p2 and replaces it. The 0.4 was measured at p2, so it must
        // go too, leaving no progress, which reads as -1.
        QTest::newRow("stored, read elsewhere since") << std::optional(bookmark("p2", "2024-05-01T00:00:00Z")) << "p3"
                                                      << "2030-01-01T00:00:00Z" << -1.0;
        // The position that was not taken stays ahead of the older p1 in the listing, so both p2
        // and its 0.4 survive the reload.
        QTest::newRow("not taken, listing older") << std::optional<Bookmark>() << "p1" << "2024-01-01T00:00:00Z" << 0.4;
    }
    void progressStaysWithItsPosition()
    {
        QFETCH(std::optional<Bookmark>, answer);
        QFETCH(QString, listed);
        QFETCH(QString, listedAt);
        Book withBookmark = book("b.pdf");
        withBookmark.bookmark = bookmark("p1", "2024-01-01T00:00:00Z");
        auto provider = loadedProvider({withBookmark});
        m_library->bookmarkAnswer = answer;
        // The scripted answer has a position and a time but no progress, so the 0.4 checked below
        // can only come from this call.
        syncWait(provider->updateBookmark("b.pdf", BookmarkType::CFI, "p2", 0.4));
        QCOMPARE(provider->getBook("b.pdf")->bookmark->progress, 0.4);
        QCOMPARE(provider->model()->index(0).data(BookListModel::ProgressRole).toDouble(), 0.4);
        QCOMPARE(provider->model()->index(0).data(BookListModel::ProgressTextRole).toString(), QStringLiteral("40% read"));

        Book relisted = book("b.pdf");
        relisted.bookmark = bookmark(listed, listedAt);
        m_library->bookListings.push_back({{relisted}});
        syncWait(provider->reloadBooks());
        QFETCH(double, afterListing);
        // value_or(-1.0) keeps "no progress" apart from a real 0.0 at the start of a book.
        QCOMPARE(provider->getBook("b.pdf")->bookmark->progress.value_or(-1.0), afterListing);
    }

    void bookIsRemovedOnlyOnceDeleted_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("confirmed") << true;
        QTest::newRow("refused") << false;
    }
    void bookIsRemovedOnlyOnceDeleted()
    {
        QFETCH(bool, confirmed);
        auto provider = loadedProvider({book("a.epub"), book("b.pdf"), book("c.mp3")});
        m_library->deleteSucceeds = confirmed;
        m_library->delayMs = 10;
        QSignalSpy changed(provider.get(), &BookProvider::changed);

        auto deletion = provider->deleteBook(*provider->getBook("b.pdf"));
        // Asking for deletion changes nothing yet; the book stays findable until the library has
        // answered.
        QVERIFY(provider->getBook("b.pdf"));
        QTRY_VERIFY_WITH_TIMEOUT(deletion.isReady(), 5000);

        QCOMPARE(provider->getBook("b.pdf").has_value(), !confirmed);
        QCOMPARE(int(changed.size()), confirmed ? 1 : 0);
        QCOMPARE(provider->books().size(), confirmed ? 2 : 3);
        // Once b.pdf is gone, c.mp3 moves from place 2 to place 1. Looking it up by name must
        // still find the right record and not a stale place.
        QCOMPARE(provider->getBook("c.mp3")->fileName, QStringLiteral("c.mp3"));
    }

    void answerAfterTheProviderIsGoneIsIgnored()
    {
        m_library->bookListings.push_back({{book("a.epub")}, 20});
        auto provider = std::make_unique<BookProvider>(m_library);
        provider.reset();
        // Runs the event loop past the 20 ms answer, so the answer arrives with its provider
        // already destroyed. Touching the provider then would be a use after free.
        QTest::qWait(60);
        QCOMPARE(m_library->calls, QStringList{"listBooks"});
    }

    void listModelFollowsTheProvider()
    {
        Book withBookmark = book("b.pdf", "Bee");
        withBookmark.coverFileKey = QStringLiteral("v1/u/b.jpg");
        withBookmark.bookmark = bookmark("p1", "2024-01-01T00:00:00Z");
        m_library->bookListings.push_back({{book("a.epub"), withBookmark}, 10});
        BookProvider provider(m_library);
        BookListModel *model = provider.model();
        // Attached while the model is still empty, so it checks the model's signals and row counts
        // through every change below and reports a breach as a test failure.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model->rowCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 2, 5000);

        // A plain QModelIndex is valid only until the rows change, so the checks after the updates
        // below ask for a new one.
        const QModelIndex bee = model->index(1);
        QCOMPARE(bee.data(BookListModel::TitleRole).toString(), QStringLiteral("Bee"));
        // The file name's suffix does not decide the type: b.pdf is reported as EPUB here.
        QCOMPARE(bee.data(BookListModel::TypeRole).toString(), QStringLiteral("EPUB"));
        QCOMPARE(bee.data(BookListModel::CoverFileKeyRole).toString(), QStringLiteral("v1/u/b.jpg"));
        QCOMPARE(bee.data(BookListModel::BookmarkPositionRole).toString(), QStringLiteral("p1"));
        QCOMPARE(model->index(0).data(BookListModel::CoverFileKeyRole).toString(), QString());
        QCOMPARE(bee.data(BookListModel::BookRole).value<Book>().fileName, QStringLiteral("b.pdf"));
        QVERIFY(model->roleNames().values().contains("coverFileKey"));

        // A new bookmark must reach views as one dataChanged and not as a reset, which would cost
        // them their selection and scroll position.
        QSignalSpy dataChanged(model, &QAbstractItemModel::dataChanged);
        m_library->bookmarkAnswer = bookmark("p2", "2024-02-01T00:00:00Z");
        auto update = provider.updateBookmark("b.pdf", BookmarkType::CFI, "p2");
        QTRY_COMPARE_WITH_TIMEOUT(model->index(1).data(BookListModel::BookmarkPositionRole).toString(),
                                  QStringLiteral("p2"), 5000);
        QCOMPARE(dataChanged.size(), 1);

        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        auto deletion = provider.deleteBook(*provider.getBook("a.epub"));
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 1, 5000);
        QCOMPARE(removed.size(), 1);
        // With row 0 removed, b.pdf moves up from row 1 to row 0.
        QCOMPARE(model->index(0).data(BookListModel::FileNameRole).toString(), QStringLiteral("b.pdf"));

        m_library->bookListings.push_back({{book("x.epub"), book("y.epub")}});
        provider.refresh();
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 2, 5000);
        QCOMPARE(model->index(0).data(Qt::DisplayRole).toString(), QStringLiteral("Title"));
    }
};

// Builds a main() with a QCoreApplication only: the delays and signals need an event loop but no
// display. The moc file is included below because the Q_OBJECT class is defined in this .cpp and
// not in a header.
QTEST_GUILESS_MAIN(TestBookProvider)
#include "tst_book_provider.moc"
