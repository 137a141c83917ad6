// The highlights tab over a scripted library: the search rule, the title line, the date,
// which screen opens at which position (and nothing for a deleted item), the progress
// until the books are loaded, and the Markdown export against its expected file.
#include "highlight_cards_model.h"
#include "highlights_export.h"
#include "highlights_screen_state.h"

#include "core/snack_bar.h"
#include "library_records.h"
#include "provider/book_provider.h"
#include "provider/highlight_provider.h"
#include "recording_analytics.h"
#include "scripted_library.h"
#include "sync_wait.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Goes through Highlight::fromJson, so the tests use records parsed from the JSON keys and not
// filled in by hand. The id is derived from createdAt, so two highlights of one listing need
// different times to have different ids.
std::shared_ptr<Highlight> make(const QString &type, const QString &fileName, const QString &title,
                                const QString &author, const QString &position, const QString &text,
                                const QString &createdAt)
{
    return Highlight::fromJson(QJsonObject{{"highlightId", "id-" + createdAt}, {"fileName", fileName},
                                           {"author", author}, {"title", title}, {"position", position},
                                           {"text", text}, {"type", type}, {"createdAt", createdAt}});
}

// Sets the type explicitly on a ready-made record, since the type decides which screen a highlight
// opens.
Book item(const QString &fileName, BookType type)
{
    Book book = LibraryRecords::book(fileName);
    book.type = type;
    return book;
}

// Three items, newest first within each.
QList<std::shared_ptr<Highlight>> fixture()
{
    // The order matters: tests address these five highlights by row, with rows 0 and 1 from the
    // EPUB, 2 from the PDF, and 3 and 4 from the audio. The position format follows the type: a
    // CFI range, a page before the slash, or a start and end in milliseconds.
    return {
        make("CFI", "walden.epub", "Walden", "Henry David Thoreau", "epubcfi(/6/14!/4/2/10,/1:0,/1:52)",
             "I went to the woods because I wished to live deliberately.", "2026-03-02T09:05:00.000Z"),
        make("CFI", "walden.epub", "Walden", "Henry David Thoreau", "epubcfi(/6/8!/4/2,/1:0,/1:20)",
             "Simplicity, simplicity, simplicity!\nI say, let your affairs be as two or three.",
             "2026-03-01T21:40:00.000+01:00"),
        make("SELECTION_COORDS", "report.pdf", "Annual Report", "Acme Research", "[12/0.1,0.2,0.3,0.4]",
             "Revenue grew by twelve percent.", "2026-02-10T14:30:00.000Z"),
        make("DURATION_MILLIS", "talk.mp3", "A Talk", "Jane Speaker", "(61250,64000)", "Listen closely.",
             "2026-01-05T08:00:00.000Z"),
        make("DURATION_MILLIS", "talk.mp3", "A Talk", "Jane Speaker", "(3725000,3726000)", "And in the end.",
             "2026-01-04T08:00:00.000Z"),
    };
}

// An item whose title, author and text carry markup: a link, an image that would load a
// picture, raw HTML, code, and backslashes that would undo an escape.
std::shared_ptr<Highlight> hostile()
{
    // Kept out of fixture() so that the row numbers and search results stay simple; only the
    // Markdown export test appends it.
    return make("CFI", "evil.epub", "[Click me](javascript:alert(1)) <img src=\"http://127.0.0.1:9/p.png\">",
                "![pixel](http://127.0.0.1:9/p.png) & <b>Co</b>", "epubcfi(/6/2!/4/2,/1:0,/1:9)",
                "Run `rm -rf ~` \\[not a link\\](x)\n<script>alert(1)</script> &amp; more",
                "2026-04-01T10:00:00.000Z");
}

QStringList texts(QAbstractItemModel *model)
{
    QStringList out;
    for (int row = 0; row < model->rowCount(); ++row)
        out.append(model->index(row, 0).data(HighlightCardsModel::TextRole).toString().left(10));
    return out;
}

} // namespace

// Puts real providers on top of a scripted library and builds a fresh HighlightsScreenState in the
// cases that need one. The state gets plain pointers to the providers, so these are members that
// outlive it.
class TestHighlightsScreen : public QObject
{
    Q_OBJECT

    std::shared_ptr<ScriptedLibrary> m_library;
    std::unique_ptr<BookProvider> m_books;
    std::unique_ptr<HighlightProvider> m_highlights;

    // Fills the library's script before the providers are built, so the listings are in place
    // whenever they start to load. The delay holds back the books only, which lets a test see the
    // highlights arrive first.
    void makeProviders(int bookDelayMs = 0)
    {
        m_library = std::make_shared<ScriptedLibrary>();
        m_library->bookListings.push_back(
            {{item("walden.epub", BookType::EPUB), item("report.pdf", BookType::PDF), item("talk.mp3", BookType::MP3)},
             bookDelayMs});
        m_library->highlightListing = fixture();
        m_books = std::make_unique<BookProvider>(m_library);
        m_highlights = std::make_unique<HighlightProvider>(m_library);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(RecordingAnalytics::install());
        // Fixes the locale so that the expected dates, such as "3/1/2026 9:40 PM", do not depend
        // on the machine's settings.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Runs before each test function and data row. New providers keep a deletion in one test from
    // reaching the next, and waiting for both lets the tests use row numbers at once.
    void init()
    {
        makeProviders();
        QTRY_VERIFY(m_books->isLoaded() && m_highlights->isLoaded());
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("shown");
        const QStringList all{"I went to ", "Simplicity", "Revenue gr", "Listen clo", "And in the"};
        QTest::newRow("empty") << "" << all;
        // "zz" occurs nowhere in the fixture, so a full list proves that a query this short is not
        // applied at all. The three characters of "(un" are applied.
        QTest::newRow("two characters list everything") << "zz" << all;
        QTest::newRow("text in another letter case") << "SIMPLI" << QStringList{"Simplicity"};
        QTest::newRow("title") << "annual" << QStringList{"Revenue gr"};
        QTest::newRow("author") << "jane sp" << QStringList{"Listen clo", "And in the"};
        // "woods" is found in the text of the first highlight and "talk" in the title of the last
        // two, so one expression can match different fields in different rows.
        QTest::newRow("text or title, order kept") << "woods|talk" << QStringList{"I went to ", "Listen clo", "And in the"};
        // The anchors hold for a single field: the text "Revenue grew by twelve percent." starts
        // with "rev" and ends with "cent.". Matching against the fields joined together would fail
        // here.
        QTest::newRow("regular expression") << "^rev.*cent\\.$" << QStringList{"Revenue gr"};
        QTest::newRow("nothing matches") << "xyzzy" << QStringList{};
        // An expression that does not compile gives an empty list. It must not fall back to the
        // full list or to a search for the literal characters.
        QTest::newRow("invalid expression matches nothing") << "(un" << QStringList{};
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, shown);
        HighlightsScreenState state(m_highlights.get(), m_books.get());
        // Attached before the query is set, so it watches the model while rows are filtered out
        // and reports a wrong signal or index as a test failure.
        QAbstractItemModelTester tester(state.highlights(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        state.setSearchQuery(query);
        QCOMPARE(texts(state.highlights()), shown);
    }

    // The limit applies to the title alone: 50 characters stay whole, and the 51st is replaced by
    // "...", which makes the cut title longer than the limit.
    void titleLineCutsAt50_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("line");
        const QString fifty(50, u'a');
        QTest::newRow("50 shown whole") << fifty << fifty + " by Author";
        QTest::newRow("51 cut") << fifty + "b" << fifty + "... by Author";
        QTest::newRow("short") << "Walden" << "Walden by Author";
    }
    void titleLineCutsAt50()
    {
        QFETCH(QString, title);
        QFETCH(QString, line);
        auto highlight = LibraryRecords::highlight("f.epub", "epubcfi(/6/2!/4)", "2026-01-01T00:00:00Z");
        highlight->title = title;
        QCOMPARE(HighlightsScreenState::titleLine(*highlight), line);
        // The author is cut by the same rule, separately from the title: 51 characters become 50
        // and "...".
        highlight->author = QString(51, u'x');
        QVERIFY(HighlightsScreenState::titleLine(*highlight).endsWith(QString(50, u'x') + "..."));
    }

    // 21:40 at +01:00 is 20:40 UTC, and the expected text is still 9:40 PM. The time is shown as
    // written in the record, neither in UTC nor in the machine's zone.
    void dateInTheInstantsOwnZone()
    {
        QCOMPARE(HighlightsScreenState::createdAtText(*Instant::parse("2026-03-01T21:40:00.000+01:00")),
                 QStringLiteral("3/1/2026 9:40 PM"));
        QCOMPARE(HighlightsScreenState::createdAtText(*Instant::parse("2026-12-16T07:05:00Z")),
                 QStringLiteral("12/16/2026 7:05 AM"));
    }

    // Each start is derived from the stored position: "[12/0.1,0.2,0.3,0.4]" gives page 12,
    // "(61250,64000)" gives 61250 ms, and a CFI range is passed on whole. The rows refer to the
    // order of fixture().
    void openAtTheHighlight_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QVariant>("start");
        QTest::newRow("EPUB at its CFI range") << 0 << "ReadPage" << QVariant("epubcfi(/6/14!/4/2/10,/1:0,/1:52)");
        QTest::newRow("PDF at its page") << 2 << "DocumentPage" << QVariant(12);
        QTest::newRow("audio at its start") << 3 << "ListenPage" << QVariant(qint64(61250));
    }
    void openAtTheHighlight()
    {
        QFETCH(int, row);
        QFETCH(QString, screen);
        QFETCH(QVariant, start);
        HighlightsScreenState state(m_highlights.get(), m_books.get());
        const QVariantMap target = state.openTarget(row);
        QVERIFY2(target.value("url").toUrl().fileName().startsWith(screen), qPrintable(target.value("url").toString()));
        const QVariantMap properties = target.value("properties").toMap();
        // No search is set, so a row of the screen is the same row in the provider, and the opened
        // book can be checked against the highlight's file name.
        QCOMPARE(properties.value("book").value<Book>().fileName,
                 m_highlights->highlights().at(row)->fileName);
        QCOMPARE(properties.value("startPosition"), start);
    }

    // A highlight can outlast its book, and an empty map is how openTarget() says that there is
    // nothing to open.
    void deletedItemOpensNothing()
    {
        HighlightsScreenState state(m_highlights.get(), m_books.get());
        // First makes sure that the row does open something, so the empty result after the
        // deletion can only come from the deletion.
        QVERIFY(QTest::qWaitFor([&] { return !state.openTarget(2).isEmpty(); }));
        QVERIFY(syncWait(m_books->deleteBook(*m_books->getBook("report.pdf"))));
        QVERIFY(state.openTarget(2).isEmpty());
        // Far beyond the fixture's five rows: a row out of range must give the same empty map.
        QVERIFY(state.openTarget(99).isEmpty());
    }

    void progressUntilTheBooksAreLoaded()
    {
        // Replaces the providers that init() has already loaded. The books now take 300 ms, so
        // there is a time when only the highlights are there and the screen must still report that
        // it is loading.
        makeProviders(300);
        HighlightsScreenState state(m_highlights.get(), m_books.get());
        QTRY_VERIFY(m_highlights->isLoaded());
        QVERIFY(!state.isLoaded());
        QTRY_VERIFY(state.isLoaded());
    }

    // Compares the whole text, so a change to the export's layout or escaping needs a matching
    // change in expected_export.md. The highlight full of markup comes last, after the ordinary
    // ones.
    void markdownExportOfTheFixture()
    {
        QFile expected(QFINDTESTDATA("expected_export.md"));
        QVERIFY(expected.open(QIODevice::ReadOnly));
        QCOMPARE(HighlightsExport::toMarkdown(fixture() << hostile()), QString::fromUtf8(expected.readAll()));
    }

    void exportWritesTheShownHighlightsOrOneItems()
    {
        QTemporaryDir dir;
        HighlightsScreenState state(m_highlights.get(), m_books.get());
        // Leaves three of the five highlights: the second from Walden and both from the talk.
        // Walden's heading must therefore appear without its first highlight, and the report must
        // not appear at all.
        state.setSearchQuery("simplicity|talk");
        const QString all = dir.filePath("all.md");
        QVERIFY(state.exportTo(QUrl::fromLocalFile(all)));
        QFile file(all);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.contains("## Walden") && text.contains("## A Talk") && !text.contains("Annual Report"));
        QVERIFY(!text.contains("I went to the woods")); // not shown by the search
        QCOMPARE(SnackBar::instance().text(), QStringLiteral("Highlights exported to all.md"));

        const QString one = dir.filePath("talk.md");
        // The second argument limits the export to one item by its file name.
        QVERIFY(state.exportTo(QUrl::fromLocalFile(one), "talk.mp3"));
        QFile talk(one);
        QVERIFY(talk.open(QIODevice::ReadOnly));
        const QString talkText = QString::fromUtf8(talk.readAll());
        // The times come from the start positions: 61250 ms is 61 seconds, written 1:01, and
        // 3725000 ms is 3725 seconds, written 1:02:05. Hours appear only when there are some.
        QVERIFY(talkText.contains("1:02:05 · ") && talkText.contains("1:01 · ") && !talkText.contains("Walden"));

        // The parent folders do not exist, and the export must not create them: it returns false
        // and tells the user.
        QVERIFY(!state.exportTo(QUrl::fromLocalFile(dir.filePath("missing/dir/x.md"))));
        QVERIFY(SnackBar::instance().text().startsWith("Failed to export highlights: "));
    }

    // The file the save dialog offers is a file URL made from the path: a title with "#"
    // or "?" keeps its whole name.
    void exportFileKeepsTheWholeTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("hash") << "C# in Depth" << "C# in Depth - Highlights.md";
        // Only the question mark is replaced by "_"; the percent sign must survive the trip
        // through the URL undamaged.
        QTest::newRow("question mark and percent") << "Why? 100% Sure" << "Why_ 100% Sure - Highlights.md";
    }
    // Uses a library of its own with a single highlight, because the title under test changes with
    // each row.
    void exportFileKeepsTheWholeTitle()
    {
        QFETCH(QString, title);
        auto library = std::make_shared<ScriptedLibrary>();
        auto made = Highlight::fromJson(QJsonObject{{"highlightId", "h1"}, {"fileName", "book.epub"},
                                                    {"author", "Jon"}, {"title", title}, {"position", "epubcfi(/6/2)"},
                                                    {"text", "words"}, {"type", "CFI"},
                                                    {"createdAt", "2024-01-01T00:00:00Z"}});
        library->highlightListing = {made};
        HighlightProvider highlights(library);
        QTRY_VERIFY(highlights.isLoaded());
        // The books from init() do not include book.epub, so the title in the file name has to
        // come from the highlight.
        HighlightsScreenState state(&highlights, m_books.get());
        const QUrl url = state.exportFileUrl("book.epub");
        QVERIFY(url.isLocalFile());
        // Turns the URL back into a path before taking the name. Had the URL been made by joining
        // strings, "#" would begin a fragment and "?" a query, and the rest of the title would be
        // lost here.
        QTEST(QFileInfo(url.toLocalFile()).fileName(), "fileName");
    }
};

QTEST_GUILESS_MAIN(TestHighlightsScreen)
#include "tst_highlights_screen.moc"
