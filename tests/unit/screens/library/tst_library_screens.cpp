// The library tab and the detail page over a scripted library: the search rule, the
// progress before the first load, refresh, the order and kind chosen (and kept for the
// next run), the texts and the deletion outcomes.
#include "detail_page_state.h"
#include "library_filter_model.h"
#include "library_screen_state.h"

#include "core/preferences_store.h"
#include "core/snack_bar.h"
#include "provider/settings_provider.h"
#include "provider/book_provider.h"
#include "recording_analytics.h"
#include "scripted_library.h"
#include "sync_wait.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Drives the states of the library grid and the detail page against a scripted library held in
// memory. A test queues the listings or the outcome it wants, a BookProvider loads them, and a
// screen state built on that provider is read back through its model, texts and signals. Loads and
// deletions finish through the event loop, so their results are awaited with QTRY macros or
// syncWait. The message bar and the recorded analytics are shared by the whole process, hence the
// message counts taken beforehand and the clearing in init().
Book book(const QString &title, const QString &author, BookType type = BookType::EPUB)
{
    Book b;
    b.title = title;
    b.author = author;
    // Tests find items by file name, so titles within one list must differ: "Emma" becomes
    // "Emma.file" here and "v1/u/Emma.file" as the key below.
    b.fileName = title + QStringLiteral(".file");
    b.bookFileKey = QStringLiteral("v1/u/") + b.fileName;
    b.type = type;
    return b;
}

// Reads column 0 with the default display role from top to bottom, so a comparison with the result
// checks the order as well as the contents.
QStringList titles(QAbstractItemModel *model)
{
    QStringList out;
    for (int row = 0; row < model->rowCount(); ++row)
        out.append(model->index(row, 0).data().toString());
    return out;
}

// Works on its own copy, so the caller's book stays without a bookmark. A higher minute means
// opened later, and it must be 0 to 59 to make a valid time.
Book opened(Book b, int minute)
{
    // The place is the same for every item; only the time tells them apart when they are sorted by
    // last opening.
    b.bookmark = Bookmark{BookmarkType::CFI, QStringLiteral("epubcfi(/6/2)"),
                          Instant(QDateTime(QDate(2026, 12, 1), QTime(9, minute), Qt::UTC))};
    return b;
}

// Kinds, bookmarks at different times, titles with numbers and authors in two letter cases.
const QList<Book> shelf{opened(book("Book 10", "b author"), 1), opened(book("book 9", "A Author", BookType::PDF), 3),
                        book("Call", "C", BookType::MP3), opened(book("Dune", "a author", BookType::MP4), 2),
                        book("Emma", "Jane")};

// None of these has a bookmark, so the default order leaves them exactly as listed, and the search
// rows can expect that sequence.
const QList<Book> library{book("The Hobbit", "J. R. R. Tolkien"), book("Dune", "Frank Herbert"),
                          book("Emma", "Jane Austen"), book("Persuasion", "Jane Austen")};

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for its namesake, initTestCase() runs once at the start and init() before every test and every
// row.
class TestLibraryScreens : public QObject
{
    Q_OBJECT

    std::shared_ptr<ScriptedLibrary> m_library;
    // The screen states get a bare pointer to this provider, so a state must be gone before init()
    // replaces it for the next test.
    std::unique_ptr<BookProvider> m_books;

private slots:
    void initTestCase() { QVERIFY(RecordingAnalytics::install()); }

    void init()
    {
        // Without this, a screen view recorded by an earlier test could satisfy a later check.
        RecordingAnalytics::clear();
        m_library = std::make_shared<ScriptedLibrary>();
        // The listing has to be queued before the provider exists, because the provider starts
        // loading without being asked.
        m_library->bookListings.push_back({library});
        m_books = std::make_unique<BookProvider>(m_library);
        QTRY_VERIFY(m_books->isLoaded());
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("shown");
        const QStringList all{"The Hobbit", "Dune", "Emma", "Persuasion"};
        QTest::newRow("empty") << "" << all;
        // "zz" occurs in no title or author, so four rows can only mean that a query this short is
        // not applied.
        QTest::newRow("two characters show everything") << "zz" << all;
        QTest::newRow("author in another letter case") << "tol" << QStringList{"The Hobbit"};
        QTest::newRow("title in capitals") << "HOBB" << QStringList{"The Hobbit"};
        // The bar is a regular expression's "or": "dune" finds a title and "jane" two authors, and
        // the matches stay in library order rather than in the order of the alternatives.
        QTest::newRow("title before author, order kept") << "jane|dune" << QStringList{"Dune", "Emma", "Persuasion"};
        QTest::newRow("regular expression") << "^e.m" << QStringList{"Emma"};
        QTest::newRow("nothing matches") << "xyz" << QStringList{};
        // Three characters are enough for the query to be applied, so the unclosed group really
        // reaches the expression; the result is an empty grid, not the full one.
        QTest::newRow("invalid expression matches nothing") << "(un" << QStringList{};
        QTest::newRow("another invalid one") << "a[b" << QStringList{};
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, shown);
        LibraryScreenState state(m_books.get());
        // Attached before the query changes, so that it watches the filtering itself and turns
        // inconsistent model signals into test failures.
        QAbstractItemModelTester tester(state.filteredBooks(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        state.setSearchQuery(query);
        QCOMPARE(titles(state.filteredBooks()), shown);
        // Emptiness is that of the filtered grid: "xyz" makes it true although the library still
        // holds four books.
        QCOMPARE(state.isEmpty(), shown.isEmpty());
    }

    void orderAndKind_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("shown");
        // Opened at 09:03, 09:02 and 09:01, then Call and Emma, which have no bookmark and keep
        // their places from the shelf.
        QTest::newRow("recently opened first, the never opened after in the library's order")
            << "recentlyOpened" << "all" << QStringList{"book 9", "Dune", "Book 10", "Call", "Emma"};
        // Plain text order would put "Book 10" first, since "1" sorts before "9" and "B" before
        // "b"; comparing 9 with 10 as numbers reverses that.
        QTest::newRow("title: numbers by value, letter case aside")
            << "title" << "all" << QStringList{"book 9", "Book 10", "Call", "Dune", "Emma"};
        // "A Author" and "a author" count as one author, so the title decides between book 9 and
        // Dune; "b author", "C" and "Jane" follow.
        QTest::newRow("author, then title for the same author in another case")
            << "author" << "all" << QStringList{"book 9", "Dune", "Book 10", "Call", "Emma"};
        QTest::newRow("audiobooks: MP3 and MP4") << "title" << "audiobooks" << QStringList{"Call", "Dune"};
        QTest::newRow("documents") << "recentlyOpened" << "documents" << QStringList{"book 9"};
        QTest::newRow("books") << "recentlyOpened" << "books" << QStringList{"Book 10", "Emma"};
        // The same list as the first row, which shows that the fallbacks are "recentlyOpened" and
        // "all".
        QTest::newRow("unknown names give the defaults")
            << "newest" << "comics" << QStringList{"book 9", "Dune", "Book 10", "Call", "Emma"};
    }
    void orderAndKind()
    {
        QFETCH(QString, order);
        QFETCH(QString, kind);
        QFETCH(QStringList, shown);
        auto scripted = std::make_shared<ScriptedLibrary>();
        scripted->bookListings.push_back({shelf});
        BookProvider books(scripted);
        QTRY_VERIFY(books.isLoaded());
        LibraryScreenState state(&books);
        QAbstractItemModelTester tester(state.filteredBooks());
        state.setOrder(order);
        state.setKind(kind);
        QCOMPARE(titles(state.filteredBooks()), shown);
        // If this were applied, Call and Emma would drop out, as neither their titles nor their
        // authors contain an "o".
        state.setSearchQuery(QStringLiteral("o")); // under 3 characters: the same
        QCOMPARE(titles(state.filteredBooks()), shown);
    }

    // The order and kind chosen are kept in the settings: the next run's screen shows the
    // grid as it was left, and a later change to the library keeps its order.
    void orderAndKindAreKeptForTheNextRun()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("settings.ini");
        // Each call builds a new store, service and provider on the same file, so whatever the
        // second one knows must have been read back from disk.
        const auto loaded = [&] {
            auto provider = std::make_unique<SettingsProvider>(
                std::make_shared<SettingsService>(PreferencesStore::openFile(file)));
            provider->loadSettings();
            return provider;
        };
        auto scripted = std::make_shared<ScriptedLibrary>();
        scripted->bookListings.push_back({shelf});
        scripted->echoBookmarks = true;
        BookProvider books(scripted);
        QTRY_VERIFY(books.isLoaded());
        {
            // Declared before the state, which holds only a bare pointer to it, so that it is
            // destroyed after the state. The end of this block ends the first "run".
            auto settings = loaded();
            LibraryScreenState state(&books, {}, settings.get());
            QCOMPARE(state.order(), QStringLiteral("recentlyOpened"));
            // Attached after construction, so it counts the two setters alone, one signal for
            // each.
            QSignalSpy changed(&state, &LibraryScreenState::viewChanged);
            state.setOrder(QStringLiteral("title"));
            state.setKind(QStringLiteral("books"));
            QCOMPARE(changed.size(), 2);
        }
        auto settings = loaded();
        LibraryScreenState state(&books, {}, settings.get());
        QCOMPARE(state.order(), QStringLiteral("title"));
        QCOMPARE(state.kind(), QStringLiteral("books"));
        QCOMPARE(titles(state.filteredBooks()), QStringList({"Book 10", "Emma"}));

        // This makes Emma the last item read, which must not move it while the grid is sorted by
        // title; the change of order further down then brings it to the front.
        syncWait(books.updateBookmark(QStringLiteral("Emma.file"), BookmarkType::CFI, QStringLiteral("epubcfi(/6/4)")));
        QCOMPARE(titles(state.filteredBooks()), QStringList({"Book 10", "Emma"})); // still by title
        state.setOrder(QStringLiteral("recentlyOpened"));
        QCOMPARE(titles(state.filteredBooks()), QStringList({"Emma", "Book 10"})); // just read
    }

    // "Continue": the items with a bookmark, newest first, at most ten; a bookmark written
    // now brings its item to the front.
    void continueRowHoldsTheLastOpened()
    {
        QList<Book> many = shelf;
        // Ten more opened items, all at 09:00 and so older than the three on the shelf: thirteen
        // candidates for ten places, which makes the limit take effect.
        for (int i = 0; i < 10; ++i)
            many.append(opened(book(QStringLiteral("Old %1").arg(i), "Ann"), 0));
        auto scripted = std::make_shared<ScriptedLibrary>();
        scripted->bookListings.push_back({many});
        scripted->echoBookmarks = true;
        BookProvider books(scripted);
        QTRY_VERIFY(books.isLoaded());
        LibraryScreenState state(&books);
        // Reads the row afresh at every call, so the same helper serves before and after the new
        // bookmark.
        const auto continued = [&] {
            QStringList out;
            for (const QVariant &item : state.continueItems())
                out.append(item.toMap().value("title").toString());
            return out;
        };
        QStringList shown = continued();
        QCOMPARE(shown.size(), LibraryScreenState::continueLimit);
        QCOMPARE(shown.mid(0, 3), QStringList({"book 9", "Dune", "Book 10"}));
        QVERIFY(!shown.contains("Call") && !shown.contains("Emma")); // never opened
        const QVariantMap first = state.continueItems().first().toMap();
        QCOMPARE(first.value("type").toString(), QStringLiteral("PDF"));
        // The whole Book travels in the item next to its display values, so a page can be opened
        // from it without another lookup.
        QCOMPARE(first.value("book").value<Book>().fileName, QStringLiteral("book 9.file"));

        QSignalSpy changed(&state, &LibraryScreenState::continueChanged);
        syncWait(books.updateBookmark(QStringLiteral("Emma.file"), BookmarkType::CFI, QStringLiteral("epubcfi(/6/4)")));
        QVERIFY(!changed.isEmpty());
        shown = continued();
        QCOMPARE(shown.size(), LibraryScreenState::continueLimit);
        QCOMPARE(shown.mid(0, 4), QStringList({"Emma", "book 9", "Dune", "Book 10"}));
    }

    void progressUntilTheFirstLoadThenTheGrid()
    {
        // Hides the file's list of books of the same name for the rest of this test.
        auto library = std::make_shared<ScriptedLibrary>();
        library->bookListings.push_back({{book("Dune", "Frank Herbert")}, 50});
        BookProvider books(library);
        // Built without waiting for the provider, unlike in init(), because the state before the
        // first listing is what is being checked.
        LibraryScreenState state(&books);
        QVERIFY(!state.isLoaded());
        QSignalSpy changed(&state, &LibraryScreenState::libraryChanged);
        QTRY_VERIFY(state.isLoaded());
        QVERIFY(!state.isEmpty());
        QVERIFY(!changed.isEmpty());
        QTRY_VERIFY(RecordingAnalytics::sent().contains("screen_view|screen_name=library"));
    }

    // A failed listing is never an empty library: with nothing to show, the reason takes
    // the place of the empty text; with books shown, they stay and the message bar says
    // why, with "Retry" reloading.
    void aFailedListingSaysWhyAndOffersRetry()
    {
        auto library = std::make_shared<ScriptedLibrary>();
        library->bookListings.push_back({{}, 0, "Failed to list books: network error: Connection refused"});
        BookProvider books(library);
        LibraryScreenState state(&books);
        // A failed first listing also ends the loading; otherwise the progress would stay and the
        // reason would not be seen.
        QTRY_VERIFY(state.isLoaded());
        QCOMPARE(state.failure(), QStringLiteral("Failed to list books: network error: Connection refused"));

        library->bookListings.push_back({{book("Dune", "Frank Herbert")}, 0});
        syncWait(state.reload());
        QVERIFY(state.failure().isEmpty());
        QCOMPARE(titles(state.filteredBooks()), QStringList{"Dune"});

        // The message bar outlives each test, so only the difference from this count means
        // anything.
        const int shown = SnackBar::instance().count();
        library->bookListings.push_back({{}, 0, "Failed to list books: HTTP 500"});
        syncWait(state.reload());
        QCOMPARE(titles(state.filteredBooks()), QStringList{"Dune"});
        QVERIFY(state.failure().isEmpty()); // the books are what is shown
        QCOMPARE(SnackBar::instance().count(), shown + 1);
        QCOMPARE(SnackBar::instance().text(), QStringLiteral("Failed to list books: HTTP 500"));
        QCOMPARE(SnackBar::instance().actionLabel(), QStringLiteral("Retry"));
        // Queued before the action is pressed, since pressing it starts the reload that takes this
        // answer.
        library->bookListings.push_back({{book("Dune", "Frank Herbert"), book("Emma", "Jane Austen")}, 0});
        SnackBar::instance().ok();
        QTRY_COMPARE(titles(state.filteredBooks()), QStringList({"Dune", "Emma"}));
    }

    void refreshReloadsOnceAtATime()
    {
        LibraryScreenState state(m_books.get());
        m_library->bookListings.push_back({{book("Dune", "Frank Herbert")}, 30});
        state.refresh();
        QVERIFY(state.isRefreshing());
        state.refresh(); // joins the one running
        QTRY_VERIFY(!state.isRefreshing());
        // One listing from init() and one from the two refreshes together; a second refresh that
        // did not join would make it three.
        QCOMPARE(m_library->calls.count("listBooks"), 2);
        QCOMPARE(titles(state.filteredBooks()), QStringList{"Dune"});
    }

    void searchTextSurvivesReloads()
    {
        LibraryScreenState state(m_books.get());
        state.setSearchQuery("austen");
        // The added book matches by author only, so it appears just if the query is applied again
        // to the new listing.
        m_library->bookListings.push_back({library + QList<Book>{book("Emma 2", "Jane Austen")}});
        syncWait(state.reload());
        QCOMPARE(titles(state.filteredBooks()), QStringList({"Emma", "Persuasion", "Emma 2"}));
    }

    void detailTexts_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("label");
        QTest::newRow("epub") << int(BookType::EPUB) << "Read Now";
        QTest::newRow("pdf") << int(BookType::PDF) << "Read Now";
        QTest::newRow("mp3") << int(BookType::MP3) << "Listen Now";
        QTest::newRow("mp4") << int(BookType::MP4) << "Listen Now";
    }
    void detailTexts()
    {
        QFETCH(int, type);
        DetailPageState state(m_books.get());
        Book item = book("Emma", "Jane Austen", BookType(type));
        state.setBook(item);
        QTEST(state.openLabel(), "label");
        QCOMPARE(state.publisher(), QString()); // an empty line without a publisher
        QCOMPARE(state.coverFileKey(), QString());
        QCOMPARE(state.deleteQuestion(), QStringLiteral("Are you sure you want to delete Emma?"));
        item.publisher = QStringLiteral("Penguin");
        item.coverFileKey = QStringLiteral("v1/u/emma.jpg");
        state.setBook(item);
        QCOMPARE(state.publisher(), QStringLiteral("Penguin"));
        QCOMPARE(state.coverFileKey(), QStringLiteral("v1/u/emma.jpg"));
        const QVariantMap properties = state.openScreenProperties();
        // A QVariantMap returns its keys sorted, so this order is fixed. The start position is
        // present as a key even when it has no value.
        QCOMPARE(properties.keys(), QStringList({"book", "startPosition"}));
        QVERIFY(!properties["startPosition"].isValid());
        QCOMPARE(properties["book"].value<Book>().fileName, item.fileName);
        QTRY_VERIFY(RecordingAnalytics::sent().contains("screen_view|screen_name=detail"));
    }

    void deletionOutcomes_data()
    {
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("deleted") << true;
        QTest::newRow("refused by the server") << false;
    }
    void deletionOutcomes()
    {
        QFETCH(bool, succeeds);
        m_library->deleteSucceeds = succeeds;
        // Keeps the answer pending, so that the page can be observed while it is deleting.
        m_library->delayMs = 20;
        DetailPageState state(m_books.get());
        state.setBook(library.at(1));
        QSignalSpy deleted(&state, &DetailPageState::deleted);
        QSignalSpy failed(&state, &DetailPageState::deleteFailed);
        const int before = SnackBar::instance().count();
        state.deleteBook();
        QVERIFY(state.isDeleting());
        QCOMPARE(m_books->books().size(), library.size()); // nothing changes before the answer
        QTRY_VERIFY(!state.isDeleting());
        QCOMPARE(deleted.count(), succeeds ? 1 : 0);
        QCOMPARE(failed.count(), succeeds ? 0 : 1);
        // The provider drops the book only after a successful answer; a refusal leaves it in
        // place.
        QCOMPARE(m_books->getBook(library.at(1).fileName).has_value(), !succeeds);
        if (succeeds) {
            QCOMPARE(SnackBar::instance().text(), QStringLiteral("Dune has been deleted!"));
            QCOMPARE(SnackBar::instance().durationMs(), 5000);
        } else {
            // On a refusal the state only emits deleteFailed and adds no message of its own.
            QCOMPARE(SnackBar::instance().count(), before);
        }
    }

    void deletionAnsweredAfterThePageIsGoneShowsNothing()
    {
        m_library->delayMs = 30;
        // Created with new so that it can be destroyed while its deletion is still waiting for an
        // answer.
        auto *state = new DetailPageState(m_books.get());
        state->setBook(library.at(0));
        const int before = SnackBar::instance().count();
        state->deleteBook();
        delete state;
        QTRY_VERIFY(!m_books->getBook(library.at(0).fileName)); // the library still follows the server
        // Gives a late message time to appear; comparing the count at once could miss it.
        QTest::qWait(10);
        QCOMPARE(SnackBar::instance().count(), before);
    }
};

QTEST_GUILESS_MAIN(TestLibraryScreens)
#include "tst_library_screens.moc"
