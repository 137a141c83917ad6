// The library kept on this computer: what one user's file holds comes back whole and only
// to that user, the file is private and replaced whole, another format or a broken file
// counts as none, and the providers show it until (or instead of) the server's listing.
#include "library_records.h"
#include "scripted_library.h"

#include "file_modes.h"
#include "provider/book_provider.h"
#include "provider/highlight_provider.h"
#include "service/offline/library_snapshot.h"
#include "sync_wait.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace LibraryRecords;

namespace {
QStringList fileNamesOf(const QList<Book> &books)
{
    QStringList names;
    for (const Book &book : books)
        names.append(book.fileName);
    return names;
}
} // namespace

class TestLibrarySnapshot : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;
    QString m_user;

    QString folder() const { return m_root->filePath(QStringLiteral("library")); }
    std::shared_ptr<LibrarySnapshot> snapshot()
    {
        return std::make_shared<LibrarySnapshot>(folder(), [this] { return m_user; });
    }

private slots:
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        m_user = QStringLiteral("ann@example.com");
    }

    void keptPerUserAndPrivate()
    {
        auto kept = snapshot();
        Book read = book("a.epub", "Read");
        read.bookmark = bookmark("epubcfi(/6/4)", "2026-12-01T10:00:00.000Z");
        const QDateTime synced(QDate(2026, 12, 1), QTime(10, 5), Qt::UTC);
        QVERIFY(kept->keepBooks({read, book("b.pdf")}, {}, synced));
        QVERIFY(kept->keepHighlights({highlight("a.epub", "epubcfi(/6/4!/2)", "2026-12-01T10:01:00.000Z")}, {}, {}));

        QCOMPARE(fileNamesOf(kept->books()), (QStringList{"a.epub", "b.pdf"}));
        QCOMPARE(kept->books().first().bookmark->position, QStringLiteral("epubcfi(/6/4)"));
        QCOMPARE(kept->highlights().size(), 1);
        QCOMPARE(kept->highlights().first()->position, QStringLiteral("epubcfi(/6/4!/2)"));
        QCOMPARE(kept->syncedAt(), synced); // a later write without a time keeps it

        const QString file = kept->fileFor(m_user);
        QCOMPARE(fileMode(file), 0600);
        QCOMPARE(fileMode(folder()), 0700);
        QVERIFY(!file.contains(QStringLiteral("ann")));
        QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(file).fileName()});

        m_user = QStringLiteral("bob@example.com");
        QVERIFY(kept->books().isEmpty());
        QVERIFY(!kept->syncedAt().isValid());
        m_user = QStringLiteral("ANN@example.com"); // Cognito's user names ignore case
        QCOMPARE(kept->books().size(), 2);

        m_user.clear(); // signed out: nothing read, nothing written
        QVERIFY(kept->books().isEmpty());
        QVERIFY(!kept->keepBooks({book("c.epub")}, {}, synced));
        kept->forgetAll();
        m_user = QStringLiteral("ann@example.com");
        QVERIFY(kept->books().isEmpty());
    }

    // A sign-out forgets the library but not what the user did that the server has not
    // confirmed: that stays in the user's file, in order, and nothing else does.
    void signOutKeepsOnlyWhatWaitsToBeSent()
    {
        auto kept = snapshot();
        const auto made = highlight("a.epub", "epubcfi(/6/4!/2)", "2026-12-01T10:01:00.000Z");
        const auto removed = highlight("a.epub", "epubcfi(/6/8!/2)", "2026-11-01T10:01:00.000Z");
        QVERIFY(kept->keepBooks({book("a.epub")}, {{"a.epub", bookmark("epubcfi(/6/6)", "2026-12-01T10:02:00.000Z")}}, {}));
        QVERIFY(kept->keepHighlights({made}, {{UnsentHighlightChange::Create, made}, {UnsentHighlightChange::Delete, removed}}, {}));
        m_user = QStringLiteral("bob@example.com");
        QVERIFY(kept->keepBooks({book("b.epub")}, {}, {}));

        kept->forgetAll();
        QVERIFY(kept->books().isEmpty());
        QVERIFY(!QFile::exists(kept->fileFor(m_user))); // Bob had nothing waiting
        m_user = QStringLiteral("ann@example.com");
        QVERIFY(kept->books().isEmpty());
        QVERIFY(kept->highlights().isEmpty());
        QCOMPARE(kept->unsentBookmarks().size(), 1);
        const QList<UnsentHighlightChange> unsent = kept->unsentHighlightChanges();
        QCOMPARE(unsent.size(), 2);
        QCOMPARE(unsent.at(0).kind, UnsentHighlightChange::Create);
        QCOMPARE(unsent.at(0).highlight->highlightId, made->highlightId);
        QCOMPARE(unsent.at(1).kind, UnsentHighlightChange::Delete);
        QCOMPARE(unsent.at(1).highlight->highlightId, removed->highlightId);
        QCOMPARE(fileMode(kept->fileFor(m_user)), 0600);
    }

    void unreadableFileCountsAsNone_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("cut short") << QByteArray("{\"version\":1,\"books\":[{\"fileN");
        QTest::newRow("a later format") << QByteArray("{\"version\":2,\"books\":[]}");
        QTest::newRow("no version") << QByteArray("{\"books\":[]}");
        QTest::newRow("not an object") << QByteArray("[]");
    }
    void unreadableFileCountsAsNone()
    {
        QFETCH(QByteArray, content);
        auto kept = snapshot();
        QVERIFY(kept->keepBooks({book("a.epub")}, {}, {}));
        QFile file(kept->fileFor(m_user));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        QVERIFY(kept->books().isEmpty());
        QVERIFY(kept->keepBooks({book("b.epub")}, {}, {})); // and the next write starts afresh
        QCOMPARE(fileNamesOf(kept->books()), QStringList{"b.epub"});
    }

    // A book in the kept file that no longer reads (a field renamed) is skipped, the rest shown.
    void oneBrokenRecordLosesOnlyItself()
    {
        auto kept = snapshot();
        QVERIFY(kept->keepBooks({book("a.epub"), book("b.epub")}, {}, {}));
        QFile file(kept->fileFor(m_user));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        text.replace("\"fileName\":\"a.epub\"", "\"fileNom\":\"a.epub\"");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        QCOMPARE(fileNamesOf(kept->books()), QStringList{"b.epub"});
    }

    // The providers show what was kept at once, keep showing it when the listing fails,
    // replace it with the listing, and keep what they show.
    void providersShowTheKeptLibraryUntilTheListing_data()
    {
        QTest::addColumn<QString>("listingFailure");
        QTest::addColumn<QStringList>("afterListing");
        QTest::newRow("listing arrives") << QString() << QStringList{"new.epub"};
        QTest::newRow("offline") << QStringLiteral("network error") << QStringList{"kept.epub"};
    }
    void providersShowTheKeptLibraryUntilTheListing()
    {
        QFETCH(QString, listingFailure);
        QFETCH(QStringList, afterListing);
        auto kept = snapshot();
        QVERIFY(kept->keepBooks({book("kept.epub")}, {}, QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC)));
        QVERIFY(kept->keepHighlights({highlight("kept.epub", "epubcfi(/6/2!/4)", "2026-12-01T09:00:00.000Z")}, {}, {}));

        auto library = std::make_shared<ScriptedLibrary>();
        library->bookListings.push_back({{book("new.epub")}, 50, listingFailure});
        library->highlightFailure = listingFailure;
        BookProvider books(library, {}, kept);
        HighlightProvider highlights(library, {}, kept);
        QVERIFY(books.isLoaded()); // before any answer
        QCOMPARE(fileNamesOf(books.books()), QStringList{"kept.epub"});
        QCOMPARE(highlights.getHighlights("kept.epub").size(), 1);
        QCOMPARE(books.syncedAt(), QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC));

        QTRY_COMPARE(books.failure(), listingFailure);
        QTRY_COMPARE(highlights.failure(), listingFailure);
        QTRY_COMPARE(fileNamesOf(books.books()), afterListing);
        QCOMPARE(fileNamesOf(kept->books()), afterListing);
        QCOMPARE(kept->highlights().size(), listingFailure.isEmpty() ? 0 : 1);
        QCOMPARE(books.syncedAt() > QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC), listingFailure.isEmpty());
    }

    // A page turned without a network: shown at once, kept across a restart, and sent
    // once the server can be reached, unless the server holds a newer position by then
    // (read on another computer) or no longer the item.
    void positionsReachedOfflineAreSentLater_data()
    {
        QTest::addColumn<QString>("listingFailure");   // of the restarted run's listing
        QTest::addColumn<bool>("itemStillThere");
        QTest::addColumn<QString>("serverPosition");   // what the listing holds
        QTest::addColumn<bool>("serverIsNewer");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("shown");
        QTest::newRow("back online: sent once") << QString() << true << "p1" << false << true << "p2";
        QTest::newRow("still offline: kept, shown") << "network error" << true << "p1" << false << false << "p2";
        QTest::newRow("newer on another computer: dropped") << QString() << true << "p3" << true << false << "p3";
        QTest::newRow("item deleted meanwhile: dropped") << QString() << false << "" << false << false << "";
    }
    void positionsReachedOfflineAreSentLater()
    {
        QFETCH(QString, listingFailure);
        QFETCH(bool, itemStillThere);
        QFETCH(QString, serverPosition);
        QFETCH(bool, serverIsNewer);
        QFETCH(bool, sent);
        QFETCH(QString, shown);
        auto kept = snapshot();
        Book read = book("a.epub");
        read.bookmark = bookmark("p1", "2026-12-01T10:00:00.000Z");
        QVERIFY(kept->keepBooks({read}, {}, {}));

        {   // Offline: the listing and the write both fail.
            auto offline = std::make_shared<ScriptedLibrary>();
            offline->bookListings.push_back({{}, 0, QStringLiteral("network error")});
            BookProvider books(offline, {}, kept);
            QTRY_COMPARE(books.failure(), QStringLiteral("network error"));
            syncWait(books.updateBookmark("a.epub", BookmarkType::CFI, "p2"));
            QCOMPARE(books.getBook("a.epub")->bookmark->position, QStringLiteral("p2"));
            QCOMPARE(books.unsentBookmarks(), 1);
        }
        QCOMPARE(kept->unsentBookmarks().size(), 1);
        QCOMPARE(kept->books().first().bookmark->position, QStringLiteral("p2"));

        // Started again.
        auto library = std::make_shared<ScriptedLibrary>();
        Book onServer = book("a.epub");
        onServer.bookmark = Bookmark{BookmarkType::CFI, serverPosition,
                                     serverIsNewer ? Instant(QDateTime::currentDateTimeUtc().addSecs(3600))
                                                   : *Instant::parse("2026-12-01T10:00:00.000Z")};
        library->bookListings.push_back({itemStillThere ? QList<Book>{onServer} : QList<Book>{}, 0, listingFailure});
        library->echoBookmarks = true;
        BookProvider books(library, {}, kept);
        QSignalSpy listed(&books, &BookProvider::reloaded);
        QSignalSpy notListed(&books, &BookProvider::reloadFailed);
        QCOMPARE(books.getBook("a.epub")->bookmark->position, QStringLiteral("p2")); // at once, from this computer
        QTRY_COMPARE(listed.size() + notListed.size(), 1);
        QCOMPARE(books.failure(), listingFailure);
        QTRY_COMPARE(books.pendingWrites(), 0);
        QCOMPARE(library->calls.count("updateBookmark a.epub p2"), sent ? 1 : 0);
        QCOMPARE(library->calls.filter("updateBookmark").size(), sent ? 1 : 0);
        const auto now = books.getBook("a.epub");
        QCOMPARE(now && now->bookmark ? now->bookmark->position : QString(), shown);
        const int stillUnsent = listingFailure.isEmpty() ? 0 : 1;
        QCOMPARE(books.unsentBookmarks(), stillUnsent);
        QCOMPARE(kept->unsentBookmarks().size(), stillUnsent);
    }
};

QTEST_GUILESS_MAIN(TestLibrarySnapshot)
#include "tst_library_snapshot.moc"
