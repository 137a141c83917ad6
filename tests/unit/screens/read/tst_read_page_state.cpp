// The book reading screen's state over a scripted library: what it sends the page and
// when, what it does with each page message, and its variant rules (title length, highlight
// colour, keys and swipes).
#include "core/keep_awake.h"
#include "reading_fixture.h"
#include "service/cache/file_service.h"
#include "screens/read/read_page_state.h"
#include "provider/highlight_list_model.h"
#include "screens/read/toc_list_model.h"

#include <QJsonArray>


// JSON written with single quotes, for readability.
static QByteArray q(const char *text)
{
    // Every single quote is replaced, so the text cannot hold an apostrophe of its own:
    // {'type':'x'} becomes {"type":"x"}, and a title such as 'it's' would break the JSON.
    QByteArray json(text);
    json.replace('\'', '"');
    return json;
}

namespace {

// Builds the position.updated message a page would send. Nothing is checked here, so a test can
// also pass values the reader must refuse, such as page -5 or a cfi of 2,001 characters.
QJsonObject position(std::optional<QString> title, const QString &cfi, int page, int total,
                     std::optional<double> fraction = std::nullopt)
{
    QJsonObject object{{QStringLiteral("type"), QStringLiteral("position.updated")},
                       {QStringLiteral("cfi"), cfi},
                       {QStringLiteral("currentPage"), page},
                       {QStringLiteral("pageTotal"), total}};
    // An absent title leaves the key out instead of writing null, and the fraction below is
    // treated the same way. A message without a title is what makes the state keep the chapter
    // title it already shows.
    if (title)
        object.insert(QStringLiteral("title"), *title);
    if (fraction)
        object.insert(QStringLiteral("fraction"), *fraction);
    return object;
}

} // namespace

// A test makes its own ReadingFixture, passes it to started(), and then either plays page messages
// in with fromPage or calls controls and reads what was sent. The analytics recorder is the one
// thing the tests share: it is installed once for the whole object, so a test that counts its
// entries has to clear it first.
class TestReadPageState : public QObject
{
    Q_OBJECT

    std::shared_ptr<RecordingAnalytics> m_analytics = RecordingAnalytics::install();

    // Gives back a state that has been started but whose page has not reported a load yet;
    // opened() does that part. The state is handed a pointer to the fixture's channel, so the
    // fixture must outlive it. The tests declare the fixture first, which makes C++ destroy the
    // state before it.
    std::unique_ptr<ReadPageState> started(ReadingFixture &world, bool windows, Book book = fixtureBook(),
                                           QVariant start = {}, QString assets = {})
    {
        auto state = std::make_unique<ReadPageState>(windows, nullptr);
        ReaderServices services = world.services();
        // The argument replaces the fixture's value even when it is the default empty string. A
        // test that needs a particular assets folder has to pass it in here.
        services.assets = assets;
        state->setServices(services);
        state->setBook(book);
        state->setStartPosition(start);
        state->setChannel(&world.channel);
        // Services, book, start position and channel are all set before this call, so that start()
        // finds them in place. A new setter belongs above this line.
        state->start();
        return state;
    }

    // The page has loaded; waits for the open message.
    static std::optional<QJsonObject> opened(ReadingFixture &world)
    {
        world.channel.loadSucceeded();
        // Gives up after 5 seconds and returns nothing, which the caller checks with QVERIFY
        // before reading the message. On a second load in the same test the list is already
        // filled, so this would return at once with the earlier message; such a test has to wait
        // for the count to rise instead.
        if (!QTest::qWaitFor([&] { return !world.sent(QStringLiteral("book.open")).isEmpty(); }, 5000))
            return std::nullopt;
        return world.sent(QStringLiteral("book.open")).last();
    }

private slots:
    // The caller's position wins over the bookmark, the bookmark wins over nothing, and with
    // neither the message says null.
    void startPositionPrecedence_data()
    {
        QTest::addColumn<QVariant>("start");
        QTest::addColumn<QString>("bookmark"); // empty: none
        QTest::addColumn<QJsonValue>("expected");
        const QString highlight = QStringLiteral("epubcfi(/6/4!/4,/2/1:0,/2/1:9)");
        const QString mark = QStringLiteral("epubcfi(/6/8!/4/2)");
        QTest::newRow("none: null") << QVariant() << QString() << QJsonValue(QJsonValue::Null);
        QTest::newRow("bookmark") << QVariant() << mark << QJsonValue(mark);
        QTest::newRow("caller over bookmark") << QVariant(highlight) << mark << QJsonValue(highlight);
        QTest::newRow("caller alone") << QVariant(highlight) << QString() << QJsonValue(highlight);
        // A QVariant made from nullptr is valid but null, unlike the empty QVariant of the first
        // row. A test for validity alone would take it for a real position and lose the bookmark.
        QTest::newRow("null from the caller") << QVariant::fromValue(nullptr) << mark << QJsonValue(mark);
    }

    void startPositionPrecedence()
    {
        QFETCH(QVariant, start);
        QFETCH(QString, bookmark);
        QFETCH(QJsonValue, expected);
        ReadingFixture world;
        QVERIFY(world.waitForLoaded());
        // The table writes "no bookmark" as an empty string, and it is turned into nullopt here so
        // that the book has no bookmark at all instead of an empty one.
        auto state = started(world, true, fixtureBook(bookmark.isEmpty() ? std::nullopt : std::optional(bookmark)), start);
        const auto open = opened(world);
        QVERIFY(open);
        // In the first row the expected value is JSON null. A missing key would read as undefined,
        // which is not equal to null, so the key has to be written even when there is no position.
        QCOMPARE(open->value(QStringLiteral("position")), expected);
        // The page reads the fetched file from the screen's reader site.
        QCOMPARE(ReaderSite::servedFile(QUrl(open->value(QStringLiteral("filePath")).toString())),
                 QStringLiteral("/cache/v1/user/book.epub"));
        // The list is compared whole, so opening the book must lead to exactly one fetch, asked
        // for by the path without the cache prefix.
        QCOMPARE(world.fileRequests, QStringList{QStringLiteral("v1/user/book.epub")});
    }

    // The four rows cover both flags in every combination. The colour changes in just one of them:
    // e-ink outside the windows variant. E-ink on the windows variant keeps the usual colour.
    void openCarriesHighlightsSettingsAndVariant_data()
    {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<bool>("eInk");
        QTest::addColumn<QString>("color");
        QTest::newRow("windows") << true << false << "#ffeb3bff";
        QTest::newRow("windows, e-ink") << true << true << "#ffeb3bff";
        QTest::newRow("other") << false << false << "#ffeb3bff";
        QTest::newRow("other, e-ink") << false << true << "#f44336ff";
    }

    void openCarriesHighlightsSettingsAndVariant()
    {
        QFETCH(bool, windows);
        QFETCH(bool, eInk);
        QFETCH(QString, color);
        ReadingFixture world;
        // The fixed clocks give the highlights known creation dates, January, February and March
        // 2024, so the order in the open message can be foretold.
        auto older = CfiHighlight::create(QStringLiteral("a"), QStringLiteral("book.epub"), QStringLiteral("t"),
                                          QStringLiteral("epubcfi(old)"), QStringLiteral("x"), FixedClock(QDateTime(QDate(2024, 1, 1), QTime(1, 0))));
        auto newer = CfiHighlight::create(QStringLiteral("a"), QStringLiteral("book.epub"), QStringLiteral("t"),
                                          QStringLiteral("epubcfi(new)"), QStringLiteral("y"), FixedClock(QDateTime(QDate(2024, 2, 1), QTime(1, 0))));
        auto other = CfiHighlight::create(QStringLiteral("a"), QStringLiteral("other.epub"), QStringLiteral("t"),
                                          QStringLiteral("epubcfi(else)"), QStringLiteral("z"), FixedClock(QDateTime(QDate(2024, 3, 1), QTime(1, 0))));
        // The listing runs from oldest to newest and has another book's highlight in the middle.
        // To arrive at "new, old" the provider or the state must both drop the foreign one and put
        // the newest first.
        world.library->highlightListing = {older, other, newer};
        world.library->delayMs = 200; // the page loads before the highlights have
        // The provider is replaced after the listing and the delay are set and before started()
        // takes the services, so the state works with the one that meets the slow listing.
        world.highlights = std::make_unique<HighlightProvider>(world.library);
        world.settings->updateEInkMode(eInk);
        auto state = started(world, windows);
        // Shows that the highlights are still on their way when the page reports its load. If
        // book.open did not wait for them, the array compared below would come out empty.
        QVERIFY(!state->highlightsLoaded());
        const auto open = opened(world);
        QVERIFY(open);
        QCOMPARE(open->value(QStringLiteral("highlightColor")).toString(), color);
        QCOMPARE(open->value(QStringLiteral("desktop")).toBool(), windows);
        QCOMPARE(open->value(QStringLiteral("highlights")).toArray(),
                 (QJsonArray{QJsonObject{{"cfiRange", "epubcfi(new)"}}, QJsonObject{{"cfiRange", "epubcfi(old)"}}}));
        QCOMPARE(open->value(QStringLiteral("settings")).toObject().value(QStringLiteral("fontSize")).toDouble(), 16.0);
        // Every page load opens the book again.
        world.channel.loadStarted();
        // loadStarted() drops the connection, and messages posted after it are queued until the
        // page reports ready. Without this call the second book.open would stay in the channel.
        world.channel.endpoint()->pageReady();
        world.channel.loadSucceeded();
        // Waits for a count of two because the first book.open is still in the list.
        QVERIFY(QTest::qWaitFor([&] { return world.sent(QStringLiteral("book.open")).size() == 2; }, 5000));
    }

    // A file that cannot be fetched is a message with "Retry", not an empty screen.
    void aFileThatCannotBeFetchedSaysSoAndRetries_data()
    {
        // The failure travels as an exception_ptr so that the rows can hold different exception
        // types. A download error has its own text added to the message, while the offline case
        // gets a fixed sentence.
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("download failed")
            << std::make_exception_ptr(FileDownloadError(QStringLiteral("HTTP 403 AccessDenied"), 403))
            << QStringLiteral("This item could not be downloaded: HTTP 403 AccessDenied");
        QTest::newRow("offline, no copy kept")
            << std::make_exception_ptr(NotOnThisComputer())
            << QStringLiteral("This item isn't on this computer yet. Connect to the internet to open it.");
    }
    // Follows one failed opening through to a successful second try: the failure text appears,
    // book.open is held back, and retryOpen() starts over on the same loaded page.
    void aFileThatCannotBeFetchedSaysSoAndRetries()
    {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, message);
        ReadingFixture world;
        world.fileFailure = failure;
        QVERIFY(world.waitForLoaded());
        auto state = started(world, true);
        world.channel.loadSucceeded();
        // Checked straight after the load, before the event loop has run again, so the state must
        // already count as opening while the fetch is under way.
        QVERIFY(state->isOpening());
        QTRY_COMPARE(state->loadFailure(), message);
        QVERIFY(!state->isOpening());
        QVERIFY(world.sent(QStringLiteral("book.open")).isEmpty());

        // The fixture goes on failing for as long as this is set, so it has to be cleared before
        // the retry.
        world.fileFailure = nullptr;
        state->retryOpen();
        // The old message must be gone as soon as retryOpen() returns, not just when the second
        // fetch has succeeded.
        QVERIFY(state->loadFailure().isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return world.sent(QStringLiteral("book.open")).size() == 1; }, 5000));
        QVERIFY(!state->isOpening());
        // One request from the first try and one from the retry. A third would mean that the state
        // also tries again by itself.
        QCOMPARE(world.fileRequests.size(), 2);
    }

    // Page turns come faster than the server answers: one write at a time, the newest
    // position last, so the book reopens where the reader stopped.
    void positionReportsWriteTheNewestBookmark()
    {
        ReadingFixture world;
        QVERIFY(world.waitForLoaded());
        auto state = started(world, true);
        QSignalSpy changed(state.get(), &ReadPageState::positionChanged);
        // The ten reports arrive without a return to the event loop in between, so the answer to
        // the first write cannot be handled before the last report is in.
        for (int i = 1; i <= 10; ++i)
            world.fromPage(position(QStringLiteral("Chapter"), QStringLiteral("epubcfi(/6/%1)").arg(i), i, 10));
        // No wait comes before this check: the signal must be emitted during each report, whatever
        // the bookmark writes are doing.
        QCOMPARE(changed.size(), 10);
        QTRY_COMPARE(world.books->pendingWrites(), 0);
        QCOMPARE(world.library->calls.last(), QStringLiteral("updateBookmark book.epub epubcfi(/6/10)"));
        // Fewer than ten writes shows that positions in between were skipped. The exact number is
        // left open, as it depends on when the answers come back.
        QVERIFY(world.calls(QStringLiteral("updateBookmark")) < 10);
    }

    void positionReportsShowTitleAndPages()
    {
        ReadingFixture world;
        QVERIFY(world.waitForLoaded());
        // The last check of this test reads the bookmark back through getBook(), so the library
        // has to list the book first.
        QVERIFY(world.lists(QStringLiteral("book.epub"), BookType::EPUB));
        auto state = started(world, true);
        world.fromPage(position(QStringLiteral("Chapter two"), QStringLiteral("c1"), 5, 120));
        // Both strings are joined before they are compared, so the test fixes the text the reader
        // sees but not which of the two carries the space between title and "(5/120)".
        QCOMPARE(state->titleText() + state->pageIndicator(), QStringLiteral("Chapter two (5/120)"));
        world.fromPage(position(std::nullopt, QStringLiteral("c2"), 0, 120, 0.5));
        QCOMPARE(state->chapterTitle(), QStringLiteral("Chapter two")); // kept
        // Page 0 gives no indicator at all, rather than "(0/120)".
        QCOMPARE(state->pageIndicator(), QString());
        QTRY_COMPARE(world.books->pendingWrites(), 0);
        // The recorded call names the file and the cfi and nothing more, so the fraction has to be
        // looked up in the book itself.
        QCOMPARE(world.library->calls.last(), QStringLiteral("updateBookmark book.epub c2"));
        // The fraction through the book stays with the position on this computer.
        QCOMPARE(world.books->getBook(QStringLiteral("book.epub"))->bookmark->progress, 0.5);
    }

    // The limit is 50 characters on the windows variant and 30 on the other, and the three dots
    // come on top of it: 60 characters become 50 + 3 = 53 or 30 + 3 = 33. A title exactly at the
    // limit is left whole.
    void titleIsCutPerVariant_data()
    {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("shown");
        QTest::newRow("windows, 60") << true << 60 << 53;
        QTest::newRow("windows, exactly 50") << true << 50 << 50;
        QTest::newRow("other, 60") << false << 60 << 33;
        QTest::newRow("other, exactly 30") << false << 30 << 30;
    }

    void titleIsCutPerVariant()
    {
        QFETCH(bool, windows);
        QFETCH(int, length);
        QFETCH(int, shown);
        ReadingFixture world;
        auto state = started(world, windows);
        const QString title(length, QLatin1Char('t'));
        world.fromPage(position(title, QStringLiteral("c"), 1, 2));
        QCOMPARE(state->titleText().size(), shown);
        // The test title consists of the letter t alone, so dots at its end can come only from the
        // cut. They must be there exactly when the length changed.
        QCOMPARE(state->titleText().endsWith(QStringLiteral("...")), shown != length);
    }

    void highlightsGoThroughTheStore()
    {
        ReadingFixture world;
        QVERIFY(world.waitForLoaded());
        auto state = started(world, true);
        world.fromPage(QJsonObject{{"type", "highlight.added"}, {"cfiRange", "epubcfi(/6/2!/4,/1:0,/1:5)"}, {"text", "Hello"}});
        // Storing happens asynchronously, so the test waits for the provider to hold the highlight
        // before it reads the fields.
        QVERIFY(QTest::qWaitFor([&] { return world.highlights->getHighlights(QStringLiteral("book.epub")).size() == 1; }));
        const auto stored = world.highlights->getHighlights(QStringLiteral("book.epub")).first();
        QCOMPARE(stored->type(), HighlightType::CFI);
        QCOMPARE(stored->position, QStringLiteral("epubcfi(/6/2!/4,/1:0,/1:5)"));
        QCOMPARE(stored->text, QStringLiteral("Hello"));
        // The page message carries just the range and the text. Author and title have to be filled
        // in from the book the state was given.
        QCOMPARE(stored->author, QStringLiteral("Ann Author"));
        QCOMPARE(stored->title, QStringLiteral("A Title"));
        QCOMPARE(state->highlightsModel()->rowCount(), 1);

        // A range that matches no stored highlight is sent first. By the time the real one is gone
        // this message has been handled too, so the single deleteHighlight call counted below
        // proves it was ignored.
        world.fromPage(QJsonObject{{"type", "highlight.removed"}, {"cfiRange", "epubcfi(nothing)"}});
        world.fromPage(QJsonObject{{"type", "highlight.removed"}, {"cfiRange", "epubcfi(/6/2!/4,/1:0,/1:5)"}});
        QVERIFY(QTest::qWaitFor([&] { return world.highlights->getHighlights(QStringLiteral("book.epub")).isEmpty(); }));
        QCOMPARE(world.calls(QStringLiteral("deleteHighlight")), 1);
        QCOMPARE(state->highlightsModel()->rowCount(), 0);
    }

    void tocReplacesTheContents()
    {
        ReadingFixture world;
        auto state = started(world, true);
        world.fromPage(QJsonObject{{"type", "toc.loaded"},
                                   {"toc", QJsonArray{QJsonObject{{"title", "One"}, {"href", "one.xhtml"}, {"subitems", QJsonArray{QJsonObject{{"title", "One.a"}, {"href", "one.xhtml#a"}, {"subitems", QJsonArray{}}}}}}}}});
        // One row, although the message holds two entries: the contents start collapsed and the
        // nested one is not shown.
        QCOMPARE(state->toc()->rowCount(), 1);
        state->toc()->toggle(0);
        // The argument is a visible row, not a place in the tree. After row 0 is expanded, row 1
        // is "One.a", and so its href is what gets sent.
        state->goToTocEntry(1);
        QCOMPARE(world.sent(QStringLiteral("position.update")).last(),
                 (QJsonObject{{"type", "position.update"}, {"position", "one.xhtml#a"}, {"direction", QJsonValue::Null}}));
        // An empty list is a valid message and clears the contents, unlike a toc of the wrong
        // type, which is ignored.
        world.fromPage(QJsonObject{{"type", "toc.loaded"}, {"toc", QJsonArray{}}});
        QCOMPARE(state->toc()->rowCount(), 0);
    }

    void malformedMessagesChangeNothing()
    {
        ReadingFixture world;
        QVERIFY(world.waitForLoaded());
        auto state = started(world, true);
        world.fromPage(position(QStringLiteral("Kept"), QStringLiteral("c"), 1, 3));
        // The one good message is let through to the library first. Otherwise its write could
        // still be open while the bad ones are sent, and the count of calls would prove nothing.
        QVERIFY(QTest::qWaitFor([&] { return world.calls(QStringLiteral("updateBookmark")) == 1; }));
        // The first three are not JSON objects. The rest are objects with a missing field, a field
        // of the wrong type, an unknown type or no type at all.
        const QStringList bad{QStringLiteral("{"), QStringLiteral("null"), QStringLiteral("[]"),
                              QString::fromUtf8(q("{'type':'position.updated','cfi':'c'}")),
                              QString::fromUtf8(q("{'type':'position.updated','title':'X','cfi':3,'currentPage':1,'pageTotal':3}")),
                              QString::fromUtf8(q("{'type':'highlight.added','cfiRange':'c'}")),
                              QString::fromUtf8(q("{'type':'highlight.removed','cfiRange':5}")),
                              QString::fromUtf8(q("{'type':'toc.loaded','toc':'none'}")),
                              QString::fromUtf8(q("{'type':'something.else','cfi':'c'}")),
                              QString::fromUtf8(q("{'cfi':'c','currentPage':1,'pageTotal':3}"))};
        for (const QString &text : bad)
            world.fromPage(text);
        // Lets the event loop run for a moment, so that a write set off by mistake has time to
        // show up in the calls.
        QTest::qWait(50);
        QCOMPARE(world.library->calls.size(), 3); // the two listings and the one bookmark
        QCOMPARE(state->chapterTitle(), QStringLiteral("Kept"));
        QCOMPARE(state->pageTotal(), 3);
    }

    // A page that sends more than any book holds is refused, said in the log, and nothing
    // of it reaches the library: no highlight or bookmark is stored, cut or whole.
    void outOfBoundsMessagesNeverReachTheLibrary()
    {
        ReadingFixture world;
        QVERIFY(world.waitForLoaded());
        auto state = started(world, true);
        world.fromPage(position(QStringLiteral("Kept"), QStringLiteral("c"), 1, 3));
        QVERIFY(QTest::qWaitFor([&] { return world.calls(QStringLiteral("updateBookmark")) == 1; }));
        // One character above the 10,000 allowed for a highlight's text. The cfi further down is
        // likewise one above its limit of 2,000.
        const QString huge(10001, QLatin1Char('w'));
        // The expected warning has to be announced before the message that causes it, and the test
        // fails if it does not come. An announcement covers one warning, hence the second one for
        // position.updated.
        QTest::ignoreMessage(QtWarningMsg, "Ignored a page message outside the reader contract or its bounds: highlight.added");
        world.fromPage(QJsonObject{{"type", "highlight.added"}, {"cfiRange", "epubcfi(/6/2!/4,/1:0,/1:5)"}, {"text", huge}});
        QTest::ignoreMessage(QtWarningMsg, "Ignored a page message outside the reader contract or its bounds: position.updated");
        world.fromPage(position(QStringLiteral("T"), QString(2001, QLatin1Char('c')), 1, 3));
        QTest::ignoreMessage(QtWarningMsg, "Ignored a page message outside the reader contract or its bounds: position.updated");
        world.fromPage(position(QStringLiteral("T"), QStringLiteral("c"), -5, 3));
        QTest::qWait(50);
        QCOMPARE(world.calls(QStringLiteral("createHighlight")), 0);
        QCOMPARE(world.calls(QStringLiteral("updateBookmark")), 1);
        QCOMPARE(state->chapterTitle(), QStringLiteral("Kept"));
        // Still the page of the first report: a refused message must not change what is shown
        // either.
        QCOMPARE(state->currentPage(), 1);
    }

    void controlsSendMoves()
    {
        ReadingFixture world;
        auto state = started(world, false);
        state->nextPage();
        state->previousPage();
        state->goToHighlight(QStringLiteral("epubcfi(h)"));
        state->swipeEnded(350.0);  // finger moved right
        state->swipeEnded(-20.0);
        // A swipe of no distance turns no page, so the six calls give five moves. The 20 units
        // above are already enough for a turn, and the sign alone decides the direction: positive
        // goes back, negative goes on.
        state->swipeEnded(0.0);
        const auto moves = world.sent(QStringLiteral("position.update"));
        QCOMPARE(moves.size(), 5);
        QCOMPARE(moves[0].value(QStringLiteral("direction")).toString(), QStringLiteral("next"));
        QVERIFY(moves[0].value(QStringLiteral("position")).isNull());
        QCOMPARE(moves[1].value(QStringLiteral("direction")).toString(), QStringLiteral("previous"));
        QCOMPARE(moves[2].value(QStringLiteral("position")).toString(), QStringLiteral("epubcfi(h)"));
        // A move holds either a position or a direction, and the other one is null.
        QVERIFY(moves[2].value(QStringLiteral("direction")).isNull());
        QCOMPARE(moves[3].value(QStringLiteral("direction")).toString(), QStringLiteral("previous"));
        QCOMPARE(moves[4].value(QStringLiteral("direction")).toString(), QStringLiteral("next"));
    }

    void pageKeysTurnOnReleaseOnly()
    {
        ReadingFixture world;
        auto state = started(world, false);
        // Held down: the repeats come as auto-repeated releases; only the last one counts.
        QVERIFY(!state->keyReleased(Qt::Key_PageDown, true));
        QVERIFY(!state->keyReleased(Qt::Key_PageDown, true));
        QVERIFY(state->keyReleased(Qt::Key_PageDown, false));
        QVERIFY(state->keyReleased(Qt::Key_PageUp, false));
        // An arrow key is reported as not used and sends no move, which is why two moves are
        // expected below.
        QVERIFY(!state->keyReleased(Qt::Key_Right, false));
        const auto moves = world.sent(QStringLiteral("position.update"));
        QCOMPARE(moves.size(), 2);
        QCOMPARE(moves[0].value(QStringLiteral("direction")).toString(), QStringLiteral("next"));
        QCOMPARE(moves[1].value(QStringLiteral("direction")).toString(), QStringLiteral("previous"));
    }

    void savedSettingsReachThePageAndTheStore()
    {
        ReadingFixture world;
        auto state = started(world, true);
        QSignalSpy changed(state.get(), &ReadPageState::readingSettingsChanged);
        const ReadingSettings chosen{QStringLiteral("sans-serif"), 24.0, QStringLiteral("dark")};
        const ReadingLayout layout{1.8, QStringLiteral("wide"), 1};
        state->saveReadingSettings(chosen, layout);
        // Read without any wait: the message must have gone out before saveReadingSettings()
        // returns.
        const QJsonObject sent = world.sent(QStringLiteral("settings.updated")).last();
        QCOMPARE(sent.value(QStringLiteral("settings")).toObject(),
                 (QJsonObject{{"font", "sans-serif"}, {"fontSize", 24.0}, {"theme", "dark"}}));
        QCOMPARE(sent.value(QStringLiteral("layout")).toObject(),
                 (QJsonObject{{"lineHeight", 1.8}, {"margins", "wide"}, {"columns", 1}}));
        QCOMPARE(world.settings->readingSettings(), chosen);
        QCOMPARE(world.settings->readingLayout(), layout);
        QVERIFY(state->darkReadingTheme());
        QVERIFY(!changed.isEmpty());

        // The book opens with both; a font step keeps the layout.
        const auto open = opened(world);
        QVERIFY(open);
        QCOMPARE(open->value(QStringLiteral("layout")).toObject().value(QStringLiteral("margins")).toString(),
                 QStringLiteral("wide"));
        // One step is 2 in size, so 24 becomes 22. The layout is sent again in full along with it,
        // because settings.updated carries both parts.
        state->stepFontSize(-1);
        QCOMPARE(world.sent(QStringLiteral("settings.updated")).last().value(QStringLiteral("layout")).toObject(),
                 (QJsonObject{{"lineHeight", 1.8}, {"margins", "wide"}, {"columns", 1}}));
        QCOMPARE(world.settings->readingSettings().fontSize, 22.0);
    }

    void keepsTheDisplayAwakeWhileOpen()
    {
        ReadingFixture world;
        // The count is compared with what it was before, not with 0, so other holders in the same
        // process do not upset the test.
        const int before = KeepAwake::holders();
        auto state = started(world, true);
        QCOMPARE(KeepAwake::holders(), before + 1);
        // Destroying the state is what gives up its hold; no separate call to close it is needed.
        state.reset();
        QCOMPARE(KeepAwake::holders(), before);
    }

    void appBarToggles()
    {
        ReadingFixture world;
        auto state = started(world, false);
        QVERIFY(!state->appBarShown());
        state->toggleAppBar();
        QVERIFY(state->appBarShown());
        state->hideAppBar();
        QVERIFY(!state->appBarShown());
    }

    void analytics()
    {
        ReadingFixture world;
        m_analytics->sent.clear();
        auto windows = started(world, true);
        // Both states listen to the same channel, so the single failed load below reaches both.
        // That makes two screen views and two errors, the four entries waited for.
        auto other = started(world, false);
        // Status -3 appears in the log as operationCanceled; the text given with it is not used in
        // the entries expected below.
        world.channel.loadFailed(-3, QStringLiteral("aborted"));
        QVERIFY(QTest::qWaitFor([&] { return m_analytics->sent.size() == 4; }));
        QCOMPARE(m_analytics->sent.count(QStringLiteral("screen_view|screen_name=read")), 2);
        QVERIFY(m_analytics->sent.contains(QStringLiteral("exception|error_message=Failed to open book operationCanceled")));
        QVERIFY(m_analytics->sent.contains(QStringLiteral("exception|error_message=Failed to open document operationCanceled")));
    }

    void aMissingReaderPageShowsTheErrorDialog()
    {
        ReadingFixture world;
        m_analytics->sent.clear();
        // Points the assets at a folder named no-assets in the fixture's directory, so that the
        // reader page is not found when start() looks for it.
        auto state = started(world, true, fixtureBook(), {}, world.dir.filePath(QStringLiteral("no-assets")));
        QVERIFY(state->errorShown());
        QVERIFY(state->errorText().startsWith(QStringLiteral("Code: reader-page-missing\nMessage: The reader page is missing: ")));
        QVERIFY(state->pageUrl().isEmpty());
        // The screen view is still recorded when the page is missing, and the error follows as the
        // second entry.
        QVERIFY(QTest::qWaitFor([&] { return m_analytics->sent.size() == 2; }));
        QVERIFY(m_analytics->sent.last().startsWith(QStringLiteral("exception|error_message=Failed to init reader state The reader page is missing")));
        state->dismissError();
        QVERIFY(!state->errorShown());
    }
};

// Q_OBJECT is used in a .cpp file here, so the moc output has to be included at the end of this
// same file, after the class.
QTEST_MAIN(TestReadPageState)
#include "tst_read_page_state.moc"
