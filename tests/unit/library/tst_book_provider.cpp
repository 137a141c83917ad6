// BookProvider over a scripted library: the listing's order and identity rules, changes
// only after the service confirmed them, one notification per change, and its list model.
#include "library_records.h"
#include "scripted_library.h"

#include "provider/book_list_model.h"
#include "provider/book_provider.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace LibraryRecords;

namespace {
// Puts the title next to the file name, so a test can tell which of two records for the same file
// was kept.
QStringList namesOf(const QList<Book> &books)
{
    QStringList names;
    for (const Book &book : books)
        names.append(book.fileName + QLatin1Char(':') + book.title);
    return names;
}
} // namespace

class TestBookProvider : public QObject
{
    Q_OBJECT

    std::shared_ptr<ScriptedLibrary> m_library;

    // A provider whose first listing has arrived.
    std::unique_ptr<BookProvider> loadedProvider(QList<Book> books)
    {
        // Queued before the provider exists, because constructing it already asks for the first
        // listing.
        m_library->bookListings.push_back({std::move(books)});
        auto provider = std::make_unique<BookProvider>(m_library);
        // Attaching the spy after construction is early enough only because the listing arrives
        // later, through the event loop. An answer delivered inside the constructor would be
        // missed.
        QSignalSpy changed(provider.get(), &BookProvider::changed);
        // QVERIFY returns without a value and so cannot be used in a function that returns one;
        // qFatal stops the run instead.
        if (!changed.wait(5000))
            qFatal("the first listing never arrived");
        return provider;
    }

private slots:
    void init() { m_library = std::make_shared<ScriptedLibrary>(); }

    void firstListingFillsTheLibrary_data()
    {
        QTest::addColumn<QList<Book>>("listing");
        QTest::addColumn<QStringList>("books");
        QTest::newRow("listing as received") << QList<Book>{book("b.pdf"), book("a.epub")}
                                             << QStringList{"b.pdf:Title", "a.epub:Title"};
        QTest::newRow("failed listing: empty") << QList<Book>{} << QStringList{};
        // The file name is a book's identity. From a "First", b, a "Second" the provider keeps two
        // books: a takes the later title but stays in first place, ahead of b.
        QTest::newRow("same file twice: later record, earlier place")
            << QList<Book>{book("a.epub", "First"), book("b.pdf"), book("a.epub", "Second")}
            << QStringList{"a.epub:Second", "b.pdf:Title"};
    }
    void firstListingFillsTheLibrary()
    {
        QFETCH(QList<Book>, listing);
        // The delay leaves time to look at the provider while it is still unloaded.
        m_library->bookListings.push_back({listing, 20});
        BookProvider provider(m_library);
        QSignalSpy changed(&provider, &BookProvider::changed);
        QVERIFY(!provider.isLoaded());
        QVERIFY(provider.books().isEmpty());

        QVERIFY(changed.wait(5000));
        QVERIFY(provider.isLoaded());
        QTEST(namesOf(provider.books()), "books");
        QCOMPARE(changed.size(), 1);
        QCOMPARE(m_library->calls, QStringList{"listBooks"});
    }

    void lastReloadToFinishDecides()
    {
        auto provider = loadedProvider({book("a.epub")});
        // The first reload gets the longer delay, so the answers arrive in reverse order:
        // fast.epub, then slow.epub. Both notify, and the later arrival stays, although its
        // request was made first.
        m_library->bookListings.push_back({{book("slow.epub")}, 150});
        m_library->bookListings.push_back({{book("fast.epub")}, 0});
        QSignalSpy changed(provider.get(), &BookProvider::changed);
        auto slow = provider->reloadBooks();
        auto fast = provider->reloadBooks();
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, 5000);
        QCOMPARE(namesOf(provider->books()), QStringList{"slow.epub:Title"});
    }

    void bookmarkIsSetOnlyWhenStored_data()
    {
        QTest::addColumn<std::optional<Bookmark>>("answer");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("position");  // of b.pdf's bookmark afterwards
        QTest::addColumn<int>("notifications");
        QTest::newRow("stored") << std::optional(bookmark("p2", "2024-05-01T00:00:00Z")) << "b.pdf" << "p2" << 1;
        QTest::newRow("refused") << std::optional<Bookmark>() << "b.pdf" << "p1" << 0;
        // The service confirms the bookmark, but the list holds no such book, so nothing changes
        // and no notification goes out.
        QTest::newRow("book no longer listed") << std::optional(bookmark("p2", "2024-05-01T00:00:00Z")) << "gone.epub"
                                               << "p1" << 0;
    }
    void bookmarkIsSetOnlyWhenStored()
    {
        QFETCH(std::optional<Bookmark>, answer);
        QFETCH(QString, fileName);
        Book withBookmark = book("b.pdf");
        withBookmark.bookmark = bookmark("p1", "2024-01-01T00:00:00Z");
        auto provider = loadedProvider({book("a.epub"), withBookmark});
        m_library->bookmarkAnswer = answer;
        // Keeps the answer pending long enough for the check made right after the call.
        m_library->delayMs = 10;
        QSignalSpy changed(provider.get(), &BookProvider::changed);

        auto update = provider->updateBookmark(fileName, BookmarkType::CFI, "p2");
        // The call has returned but the answer is still outstanding, so the old position must
        // still show; the provider does not update ahead of the service.
        QCOMPARE(provider->getBook("b.pdf")->bookmark->position, QStringLiteral("p1"));
        QTRY_VERIFY_WITH_TIMEOUT(update.isReady(), 5000);

        QTEST(provider->getBook("b.pdf")->bookmark->position, "position");
        QTEST(int(changed.size()), "notifications");
        // A new bookmark changes the book in place: b.pdf stays second even when it has just
        // become the most recently bookmarked.
        QCOMPARE(namesOf(provider->books()), QStringList({"a.epub:Title", "b.pdf:Title"}));
        // The service is asked in every row, including the one for a file the provider does not
        // list.
        QCOMPARE(m_library->calls.last(), QStringLiteral("updateBookmark %1 p2").arg(fileName));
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

        // The dereference relies on loadedProvider() having just listed b.pdf; getBook() gives an
        // empty optional for an unknown name.
        auto deletion = provider->deleteBook(*provider->getBook("b.pdf"));
        QVERIFY(provider->getBook("b.pdf"));
        QTRY_VERIFY_WITH_TIMEOUT(deletion.isReady(), 5000);

        QCOMPARE(provider->getBook("b.pdf").has_value(), !confirmed);
        // A refused deletion must stay silent, since nothing in the list changed.
        QCOMPARE(int(changed.size()), confirmed ? 1 : 0);
        QCOMPARE(provider->books().size(), confirmed ? 2 : 3);
        // c.mp3 moves up one place when b.pdf goes, so this catches a lookup that still uses the
        // old position.
        QCOMPARE(provider->getBook("c.mp3")->fileName, QStringLiteral("c.mp3"));
    }

    void answerAfterTheProviderIsGoneIsIgnored()
    {
        m_library->bookListings.push_back({{book("a.epub")}, 20});
        auto provider = std::make_unique<BookProvider>(m_library);
        // Destroyed while its first listing is still on the way.
        provider.reset();
        // Waits well beyond the listing's delay of 20, so the late answer really arrives with no
        // provider left to receive it.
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
        // Attached while the model is still empty, so it watches every later insertion, change and
        // removal for consistency and reports a violation as a test failure.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model->rowCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 2, 5000);

        const QModelIndex bee = model->index(1);
        QCOMPARE(bee.data(BookListModel::TitleRole).toString(), QStringLiteral("Bee"));
        // The type comes from the record, not from the file extension: this book is named b.pdf
        // and still reads EPUB.
        QCOMPARE(bee.data(BookListModel::TypeRole).toString(), QStringLiteral("EPUB"));
        QCOMPARE(bee.data(BookListModel::CoverFileKeyRole).toString(), QStringLiteral("v1/u/b.jpg"));
        QCOMPARE(bee.data(BookListModel::BookmarkPositionRole).toString(), QStringLiteral("p1"));
        // A book without a cover reads as an empty string.
        QCOMPARE(model->index(0).data(BookListModel::CoverFileKeyRole).toString(), QString());
        QCOMPARE(bee.data(BookListModel::BookRole).value<Book>().fileName, QStringLiteral("b.pdf"));
        QVERIFY(model->roleNames().values().contains("coverFileKey"));

        // Created only after the first listing is in, so it counts just the bookmark update.
        QSignalSpy dataChanged(model, &QAbstractItemModel::dataChanged);
        m_library->bookmarkAnswer = bookmark("p2", "2024-02-01T00:00:00Z");
        auto update = provider.updateBookmark("b.pdf", BookmarkType::CFI, "p2");
        // The index is fetched anew on each poll, as a QModelIndex should not be held across model
        // changes.
        QTRY_COMPARE_WITH_TIMEOUT(model->index(1).data(BookListModel::BookmarkPositionRole).toString(),
                                  QStringLiteral("p2"), 5000);
        QCOMPARE(dataChanged.size(), 1);

        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        auto deletion = provider.deleteBook(*provider.getBook("a.epub"));
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 1, 5000);
        // The removal must be announced as one row removed, not as a model reset, which would lose
        // a view's selection and scroll position.
        QCOMPARE(removed.size(), 1);
        QCOMPARE(model->index(0).data(BookListModel::FileNameRole).toString(), QStringLiteral("b.pdf"));

        // Neither new book was listed before, so the refresh has to replace the old content: b.pdf
        // goes, and the count rises from 1 to 2.
        m_library->bookListings.push_back({{book("x.epub"), book("y.epub")}});
        provider.refresh();
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 2, 5000);
        QCOMPARE(model->index(0).data(Qt::DisplayRole).toString(), QStringLiteral("Title"));
    }
};

QTEST_GUILESS_MAIN(TestBookProvider)
#include "tst_book_provider.moc"
