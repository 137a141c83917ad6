// The document reading screen's state over a scripted library: start page, page field
// arithmetic, zoom limits with plain floating-point sums, and the page's messages.
#include "reading_fixture.h"
#include "screens/document/document_page_state.h"
#include "screens/read/toc_list_model.h"

#include <QJsonArray>

// Drives the document screen's state from both ends: the test calls its methods as the screen
// would, and plays the page by sending JSON through the fixture's channel. What the state answers
// is read back from the messages the page was sent, and what it stores from the scripted library
// and the settings. Opening is asynchronous, as the file is fetched first, so tests wait for
// "document.open" before they look at it. Page reports, zoom and highlights then follow over the
// same channel. The analytics recorder is shared by the whole process.
class TestDocumentPageState : public QObject
{
    Q_OBJECT

    std::shared_ptr<RecordingAnalytics> m_analytics = RecordingAnalytics::install();

    // Builds a state in the order these tests rely on: services, book, start position and channel
    // are all set before start(). The state uses objects owned by the fixture, so the fixture must
    // outlive it; tests declare the fixture first for that reason. An empty start value leaves the
    // choice of page to the bookmark.
    std::unique_ptr<DocumentPageState> started(ReadingFixture &world, bool windows, std::optional<QString> bookmark = {},
                                               QVariant start = {})
    {
        auto state = std::make_unique<DocumentPageState>(windows, nullptr);
        state->setServices(world.services());
        Book book = fixtureBook(bookmark, BookType::PDF);
        // The fixture's book is an EPUB by name, so name and key are replaced. The file name
        // matters most, as bookmarks, highlights and the stored zoom are looked up by it in these
        // tests.
        book.fileName = QStringLiteral("doc.pdf");
        book.bookFileKey = QStringLiteral("v1/user/doc.pdf");
        state->setBook(book);
        state->setStartPosition(start);
        state->setChannel(&world.channel);
        state->start();
        return state;
    }

    // Lists the page numbers in the order they were sent. A move to a highlight has a null page
    // number and would appear as a null entry.
    static QList<QVariant> pagesSent(const ReadingFixture &world)
    {
        QList<QVariant> pages;
        for (const QJsonObject &move : world.sent(QStringLiteral("position.update")))
            pages.append(move.value(QStringLiteral("pageNumber")).toVariant());
        return pages;
    }

    // Plays the page's report that the document is open, with one contents entry leading to page
    // 3. The page scale is left out of the message unless given, which is how a test gets a page
    // that has not said what fits.
    static void loaded(ReadingFixture &world, double initialScale, int pages = 20, QJsonValue pageScale = {})
    {
        QJsonObject message{{"type", "document.loaded"},
                            {"toc", QJsonArray{QJsonObject{{"title", "One"}, {"pageNumber", 3}, {"subitems", QJsonArray{}}}}},
                            {"numOfPages", pages},
                            {"initialScale", initialScale}};
        if (!pageScale.isNull())
            message.insert(QStringLiteral("pageScale"), pageScale);
        world.fromPage(message);
    }

private slots:
    // The caller's page goes before the bookmark, and the bookmark before page 1. A bookmark that
    // is not a page number, such as an EPUB position, counts as none.
    void startPage_data()
    {
        QTest::addColumn<QVariant>("start");
        QTest::addColumn<QString>("bookmark"); // empty: none
        QTest::addColumn<int>("expected");
        QTest::newRow("nothing: 1") << QVariant() << QString() << 1;
        QTest::newRow("bookmark 12") << QVariant() << QStringLiteral("12") << 12;
        QTest::newRow("caller over bookmark") << QVariant(4) << QStringLiteral("12") << 4;
        // Numbers from JavaScript can arrive as doubles, so 7.0 has to be accepted as page 7.
        QTest::newRow("caller as a JS number") << QVariant(7.0) << QString() << 7;
        QTest::newRow("unreadable bookmark") << QVariant() << QStringLiteral("epubcfi(x)") << 1;
    }

    void startPage()
    {
        QFETCH(QVariant, start);
        QFETCH(QString, bookmark);
        QFETCH(int, expected);
        ReadingFixture world;
        QVERIFY(world.waitForLoaded());
        auto state = started(world, true, bookmark.isEmpty() ? std::nullopt : std::optional(bookmark), start);
        world.channel.loadSucceeded();
        // The message goes out only after the file has been fetched, and the fixture delays that
        // by a few milliseconds, so it cannot be read straight after loadSucceeded.
        QVERIFY(QTest::qWaitFor([&] { return !world.sent(QStringLiteral("document.open")).isEmpty(); }, 5000));
        const QJsonObject open = world.sent(QStringLiteral("document.open")).first();
        QCOMPARE(open.value(QStringLiteral("pageNumber")).toInt(), expected);
        // The page reads the fetched file from the screen's reader site.
        QCOMPARE(ReaderSite::servedFile(QUrl(open.value(QStringLiteral("filePath")).toString())),
                 QStringLiteral("/cache/v1/user/doc.pdf"));
    }

    // The fit depends only on the variant: height on Windows, width elsewhere. The highlight
    // colour changes only when e-ink is on and the variant is not Windows.
    void openPerVariant_data()
    {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<bool>("eInk");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("fit");
        QTest::newRow("windows, e-ink") << true << true << "#ffeb3bff" << "height";
        QTest::newRow("other") << false << false << "#ffeb3bff" << "width";
        QTest::newRow("other, e-ink") << false << true << "#f44336ff" << "width";
    }

    void openPerVariant()
    {
        QFETCH(bool, windows);
        QFETCH(bool, eInk);
        QFETCH(QString, color);
        QFETCH(QString, fit);
        ReadingFixture world;
        auto stored = SelectionCoordsHighlight::create(QStringLiteral("a"), QStringLiteral("doc.pdf"), QStringLiteral("t"),
                                                       QStringLiteral("/5/1,2,3,4"), QStringLiteral("x"), FixedClock(QDateTime::currentDateTime()));
        world.library->highlightListing = {stored};
        // The fixture made its provider before the listing was set, so a new one is built over the
        // same library. This has to come before started(), which hands the state a plain pointer
        // to the provider; replacing it later would leave that pointer dangling.
        world.highlights = std::make_unique<HighlightProvider>(world.library);
        world.settings->updateEInkMode(eInk);
        QVERIFY(world.waitForLoaded());
        auto state = started(world, windows);
        world.channel.loadSucceeded();
        QVERIFY(QTest::qWaitFor([&] { return !world.sent(QStringLiteral("document.open")).isEmpty(); }, 5000));
        const QJsonObject open = world.sent(QStringLiteral("document.open")).first();
        QCOMPARE(open.value(QStringLiteral("highlightColor")).toString(), color);
        QCOMPARE(open.value(QStringLiteral("fitToPage")).toString(), fit);
        QVERIFY(open.value(QStringLiteral("scale")).isNull()); // never zoomed: fitted
        // The page is given the stored position as it is, with the highlight's id as null.
        QCOMPARE(open.value(QStringLiteral("highlights")).toArray(),
                 (QJsonArray{QJsonObject{{"highlightId", QJsonValue::Null}, {"position", "/5/1,2,3,4"}}}));
    }

    // The buttons count from the number in the field, not from the last page sent. From 1,
    // previous sends 0; from 5, next sends 6 and previous sends 4, not 5, because the field still
    // says 5.
    void pageFieldArithmetic()
    {
        ReadingFixture world;
        auto state = started(world, true);
        QCOMPARE(state->pageField(), QStringLiteral("1"));
        QCOMPARE(state->pageSuffix(), QStringLiteral(" / 0"));
        state->previousPage();
        state->setPageField(QStringLiteral("5"));
        state->nextPage();
        state->previousPage();
        QCOMPARE(state->pageField(), QStringLiteral("5")); // the buttons do not change it
        state->submitPage(QStringLiteral("17"));
        state->setPageField(QStringLiteral("x"));
        state->nextPage(); // not a whole number: nothing is sent
        // Neither "x" in the field nor a submitted "3.5" is a whole number, so the list below ends
        // at 17.
        state->submitPage(QStringLiteral("3.5"));
        QCOMPARE(pagesSent(world), (QList<QVariant>{0, 6, 4, 17}));
        for (const QJsonObject &move : world.sent(QStringLiteral("position.update")))
            QVERIFY(move.value(QStringLiteral("highlightPosition")).isNull());
    }

    // A page report does two things: it fills the page field at once and queues a bookmark write.
    // The library has to list the book first, otherwise the position could not be read back from
    // it at the end.
    void pageReportsFillTheFieldAndWriteBookmarks()
    {
        ReadingFixture world;
        QVERIFY(world.waitForLoaded());
        QVERIFY(world.lists(QStringLiteral("doc.pdf"), BookType::PDF));
        auto state = started(world, true);
        world.fromPage(QJsonObject{{"type", "document.loaded"}, {"toc", QJsonArray{}}, {"numOfPages", 20},
                                   {"initialScale", 1}});
        // Ten reports in a row, for pages 7 to 16, arrive faster than the delayed library can
        // write them.
        for (int page = 1; page <= 10; ++page)
            world.fromPage(QJsonObject{{"type", "position.updated"}, {"pageNumber", page + 6}});
        QCOMPARE(state->pageField(), QStringLiteral("16"));
        // One write at a time, the newest page last.
        QTRY_COMPARE(world.books->pendingWrites(), 0);
        // Only the first and the last page are certain to be written; the test leaves open which
        // of those between are.
        QVERIFY(world.library->calls.contains(QStringLiteral("updateBookmark doc.pdf 7")));
        QCOMPARE(world.library->calls.last(), QStringLiteral("updateBookmark doc.pdf 16"));
        // Page 16 of 20, kept with the position on this computer.
        QCOMPARE(world.books->getBook(QStringLiteral("doc.pdf"))->bookmark->progress, 0.8);
        const int writes = world.calls(QStringLiteral("updateBookmark"));
        // A page number sent as text, or left out, is no report at all: the field keeps 16 and no
        // write is added.
        world.fromPage(QJsonObject{{"type", "position.updated"}, {"pageNumber", "8"}});
        world.fromPage(QJsonObject{{"type", "position.updated"}});
        // Longer than the library's delay of 5 ms, so a write started by mistake would have shown
        // up by now.
        QTest::qWait(30);
        QCOMPARE(state->pageField(), QStringLiteral("16"));
        QCOMPARE(world.calls(QStringLiteral("updateBookmark")), writes);
    }

    void documentLoadedSetsTocCountAndZoom()
    {
        ReadingFixture world;
        auto state = started(world, true);
        loaded(world, 1.5, 42);
        QCOMPARE(state->pageCount(), 42);
        QCOMPARE(state->pageSuffix(), QStringLiteral(" / 42"));
        QCOMPARE(state->zoomFactor(), 1.5);
        // A zoom step is a tenth of the initial scale, so 1.5 gives 0.15.
        QCOMPARE(state->zoomStep(), 0.15);
        QCOMPARE(state->toc()->rowCount(), 1);
        state->goToTocEntry(0);
        QCOMPARE(pagesSent(world), QList<QVariant>{3});
        // A highlight is reached by its position, passed on unread, with the page number null. The
        // whole object is compared so that an extra or missing member fails too.
        state->goToHighlight(QStringLiteral("/9/rest"));
        QCOMPARE(world.sent(QStringLiteral("position.update")).last(),
                 (QJsonObject{{"type", "position.update"}, {"highlightPosition", "/9/rest"}, {"pageNumber", QJsonValue::Null}}));
    }

    // From 1.0 in steps of 0.1, five steps out reach 0.5 and a sixth would go below it. Going in,
    // the rounding errors of repeated adding carry the twentieth sum just over 3.0, so nineteen
    // are accepted. From 1.5, ten steps of 0.15 come to about 3.0 and an eleventh would be well
    // past it.
    void zoomSequences_data()
    {
        QTest::addColumn<double>("initialScale"); // 0: no "document.loaded"
        QTest::addColumn<bool>("in");
        QTest::addColumn<int>("accepted");
        QTest::newRow("from 1.0, zoom out") << 0.0 << false << 5;
        QTest::newRow("from 1.0, zoom in") << 0.0 << true << 19;
        QTest::newRow("from 1.5 step 0.15, zoom in") << 1.5 << true << 10;
    }

    void zoomSequences()
    {
        QFETCH(double, initialScale);
        QFETCH(bool, in);
        QFETCH(int, accepted);
        ReadingFixture world;
        auto state = started(world, true);
        if (initialScale > 0)
            loaded(world, initialScale);
        // The expected value is built by the same repeated adding as the state's own. Computing
        // start + n * step instead would round differently.
        double expected = state->zoomFactor();
        const double step = state->zoomStep();
        for (int i = 0; i < accepted; ++i) {
            QVERIFY2(in ? state->zoomIn() : state->zoomOut(), qPrintable(QString::number(i)));
            expected = in ? expected + step : expected - step;
            QCOMPARE(state->zoomFactor(), expected); // the plain sum, exactly
        }
        // Asked twice, to show that a refused step moves nothing. The message count below shows
        // that it sends nothing either.
        QVERIFY(!(in ? state->zoomIn() : state->zoomOut()));
        QVERIFY(!(in ? state->zoomIn() : state->zoomOut()));
        const auto scales = world.sent(QStringLiteral("scale.updated"));
        QCOMPARE(scales.size(), accepted);
        QCOMPARE(scales.last().value(QStringLiteral("scale")).toDouble(), expected);
    }

    void zoomOutBelowTheLimitDoesNothing()
    {
        ReadingFixture world;
        auto state = started(world, true);
        loaded(world, 0.55 * 10 / 10); // factor 0.55, step 0.055
        state->zoomOut();              // 0.495 < 0.5
        // The step is refused as a whole: the factor stays at 0.55 and is not pulled to the limit
        // of 0.5.
        QCOMPARE(state->zoomFactor(), 0.55);
        QVERIFY(world.sent(QStringLiteral("scale.updated")).isEmpty());
    }

    // The zoom a document is left at, by the steps or "fit page", is where it opens next
    // time; one the page cannot keep to is not asked for.
    void zoomIsKeptPerDocument()
    {
        ReadingFixture world;
        {
            auto state = started(world, false);
            // Fitting needs the page scale from "document.loaded"; until that has arrived, fitPage
            // returns false.
            QVERIFY(!state->fitPage()); // the page has not said yet
            loaded(world, 1.0, 20, 0.8);
            QVERIFY(state->canFitPage());
            QVERIFY(state->zoomIn());
            // One step from 1.0 is 0.1, and the result is stored at once under the file name,
            // without waiting for the screen to close.
            QCOMPARE(world.settings->documentZoom(QStringLiteral("doc.pdf")), 1.1);
            QVERIFY(state->fitPage());
            QCOMPARE(state->zoomFactor(), 0.8);
            QCOMPARE(world.sent(QStringLiteral("scale.updated")).last().value(QStringLiteral("scale")).toDouble(), 0.8);
            QCOMPARE(world.settings->documentZoom(QStringLiteral("doc.pdf")), 0.8);
        }
        // The first state is gone by now, so the 0.8 sent on opening can only come from the
        // settings.
        auto reopened = started(world, false);
        world.channel.loadSucceeded();
        QVERIFY(QTest::qWaitFor([&] { return !world.sent(QStringLiteral("document.open")).isEmpty(); }, 5000));
        QCOMPARE(world.sent(QStringLiteral("document.open")).last().value(QStringLiteral("scale")).toDouble(), 0.8);

        // A page scale beyond the zoom's bounds fits as near as they allow.
        loaded(world, 0.8, 20, 0.2);
        // Unlike a zoom step, which is refused beyond the limit, fitting takes the nearest allowed
        // value: 0.2 becomes 0.5.
        QVERIFY(reopened->fitPage());
        QCOMPARE(reopened->zoomFactor(), 0.5);
        // A stored zoom outside the bounds is not sent.
        world.settings->updateDocumentZoom(QStringLiteral("doc.pdf"), 9.0);
        auto third = started(world, false);
        world.channel.loadSucceeded();
        // The reopened state is still on the channel and answers the second loadSucceeded as well.
        // One message from before plus one from each of the two states makes three.
        QVERIFY(QTest::qWaitFor([&] { return world.sent(QStringLiteral("document.open")).size() >= 3; }, 5000));
        QVERIFY(world.sent(QStringLiteral("document.open")).last().value(QStringLiteral("scale")).isNull());
    }

    // A highlight made on the page travels through the provider into the library and back out by
    // file name. Both steps are asynchronous, hence the waits.
    void highlightsGoThroughTheStore()
    {
        ReadingFixture world;
        QVERIFY(world.waitForLoaded());
        auto state = started(world, false);
        world.fromPage(QJsonObject{{"type", "highlight.added"}, {"position", "/12/10,10,50,20"}, {"text", "Words"}});
        QVERIFY(QTest::qWaitFor([&] { return world.highlights->getHighlights(QStringLiteral("doc.pdf")).size() == 1; }));
        // The store hands out the base type. The cast checks that the page's text position became
        // a highlight with coordinates, whose page is the first number in it, 12.
        const auto stored = std::dynamic_pointer_cast<SelectionCoordsHighlight>(
            world.highlights->getHighlights(QStringLiteral("doc.pdf")).first());
        QVERIFY(stored);
        QCOMPARE(stored->page, 12);
        // Removal names the highlight by its position alone; the page sends no id.
        world.fromPage(QJsonObject{{"type", "highlight.removed"}, {"position", "/12/10,10,50,20"}});
        QVERIFY(QTest::qWaitFor([&] { return world.highlights->getHighlights(QStringLiteral("doc.pdf")).isEmpty(); }));
    }

    // A page count or scale no document has, a page outside the document, a highlight or
    // position longer than any: refused and logged, and the screen and library unchanged.
    void outOfBoundsMessagesChangeNothing()
    {
        ReadingFixture world;
        QVERIFY(world.waitForLoaded());
        auto state = started(world, true);
        // A valid report first, so that there are 42 pages and a zoom of 1.5 for the refused ones
        // to leave alone.
        loaded(world, 1.5, 42);
        const QByteArray refused("Ignored a page message outside the document contract or its bounds: ");
        // Each pair has one bad member: a page count of -3 or 0 with a good scale, then a good
        // count with a scale of 0 or 11. One bad member is enough to refuse the whole message.
        for (const auto &[pages, scale] : {std::pair{-3, 1.5}, std::pair{0, 1.5}, std::pair{9, 0.0}, std::pair{9, 11.0}}) {
            // The warning has to be announced before the message that causes it. Qt Test fails the
            // test if it does not come, so this also proves that the refusal is logged.
            QTest::ignoreMessage(QtWarningMsg, refused + "document.loaded");
            loaded(world, scale, pages);
        }
        QCOMPARE(state->pageCount(), 42);
        QCOMPARE(state->zoomFactor(), 1.5);
        for (const int page : {0, -1, 100001}) {
            QTest::ignoreMessage(QtWarningMsg, refused + "position.updated");
            world.fromPage(QJsonObject{{"type", "position.updated"}, {"pageNumber", page}});
        }
        QTest::ignoreMessage(QtWarningMsg, refused + "highlight.added");
        // The position is a good one and only the text, at 10001 characters, is too long; the next
        // message does the same with a position of 2001.
        world.fromPage(QJsonObject{{"type", "highlight.added"}, {"position", "/12/10,10,50,20"}, {"text", QString(10001, 'w')}});
        QTest::ignoreMessage(QtWarningMsg, refused + "highlight.removed");
        world.fromPage(QJsonObject{{"type", "highlight.removed"}, {"position", QString(2001, '/')}});
        // Library calls are made asynchronously, so time is given for a wrong one to appear before
        // the counts are taken.
        QTest::qWait(50);
        QCOMPARE(world.calls(QStringLiteral("updateBookmark")), 0);
        QCOMPARE(world.calls(QStringLiteral("createHighlight")), 0);
        QCOMPARE(world.calls(QStringLiteral("deleteHighlight")), 0);
    }

    void analytics()
    {
        ReadingFixture world;
        // The recorder collects events from every state in the process, so what earlier tests left
        // has to go before counting.
        m_analytics->sent.clear();
        auto windows = started(world, true);
        auto other = started(world, false);
        // Both states share the channel and both hear of the failure. Two screen views and two
        // exceptions make the four events awaited below.
        world.channel.loadFailed(-106, QStringLiteral("disconnected"));
        QVERIFY(QTest::qWaitFor([&] { return m_analytics->sent.size() == 4; }));
        QCOMPARE(m_analytics->sent.count(QStringLiteral("screen_view|screen_name=document")), 2);
        // The reported text carries the description of the failure but not its number, -106.
        QCOMPARE(m_analytics->sent.count(QStringLiteral("exception|error_message=Failed to open document disconnected")), 2);
    }
};

QTEST_MAIN(TestDocumentPageState)
#include "tst_document_page_state.moc"
