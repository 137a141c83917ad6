// The reader page messages of both families: the exact JSON the application writes (key
// order, nulls written, numbers of kind "number" with a decimal point), reading what the
// pages send (missing or mistyped keys give nothing), the table of contents the drawers
// show, and the channel's queued delivery.
#include "screens/document/models/webview_event.h"
#include "screens/read/models/webview_event.h"
#include "screens/read/reader_channel.h"
#include "screens/read/toc_list_model.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>


// JSON written with single quotes, for readability.
static QByteArray q(const char *text)
{
    // Each single quote is replaced, so the text cannot contain an apostrophe of its own.
    QByteArray json(text);
    json.replace('\'', '"');
    return json;
}

namespace {
// Text that is not a JSON object gives an empty object. A typing mistake in a refusal case would
// therefore still be refused, but for the wrong reason, so the JSON in those cases has to be
// well-formed.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}
} // namespace

// Outgoing messages are compared as bytes, and incoming ones go through fromJson(), which gives an
// empty optional for a message it refuses. The last tests drive TocListModel and ReaderChannel
// directly, with the test playing the part of the page through the channel's endpoint.
class TestReaderRecords : public QObject
{
    Q_OBJECT

private slots:
    // The first toJson() builds the ordered value and the second turns it into bytes. QJsonObject
    // would not do here: it sorts its keys and writes 16.0 as 16.
    void outgoingJson_data()
    {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QByteArray>("expected");
        const ReadingSettings settings{QStringLiteral("Literata"), 16.0, QStringLiteral("light")};

        // The position without a value has to appear as null and the empty highlights as [], so
        // the page finds the same keys in each message.
        ReadEvents::BookOpenEvent open{{}, QStringLiteral("/c/b.epub"), std::nullopt, QStringLiteral("#ffeb3bff"),
                                       settings, true, {}};
        QTest::newRow("book.open, no position, no highlights")
            << open.toJson().toJson()
            << (q("{'type':'book.open','filePath':'/c/b.epub','position':null,'highlightColor':'#ffeb3bff',"
                          "'settings':{'font':'Literata','fontSize':16.0,'theme':'light'},'desktop':true,'highlights':[]}"));
        // The row above already holds its finished bytes, so the same event can be changed and
        // used again.
        open.position = QStringLiteral("epubcfi(/6/4!/4/2)");
        open.desktop = false;
        open.highlightColor = QStringLiteral("#f44336ff");
        // The event holds plain strings, but each is written as an object with the single key
        // cfiRange.
        open.highlights = {QStringLiteral("epubcfi(/6/4!/4,/2/1:0,/2/1:9)"), QStringLiteral("epubcfi(/6/8!/4,/1:0,/1:3)")};
        QTest::newRow("book.open, position and highlights")
            << open.toJson().toJson()
            << (q("{'type':'book.open','filePath':'/c/b.epub','position':'epubcfi(/6/4!/4/2)','highlightColor':'#f44336ff',"
                          "'settings':{'font':'Literata','fontSize':16.0,'theme':'light'},'desktop':false,"
                          "'highlights':[{'cfiRange':'epubcfi(/6/4!/4,/2/1:0,/2/1:9)'},{'cfiRange':'epubcfi(/6/8!/4,/1:0,/1:3)'}]}"));
        // turn() and to() each set one of position and direction, and the other is written as
        // null.
        QTest::newRow("book position.update, direction")
            << ReadEvents::PositionUpdateEvent::turn(MoveDirection::previous).toJson().toJson()
            << (q("{'type':'position.update','position':null,'direction':'previous'}"));
        QTest::newRow("book position.update, location")
            << ReadEvents::PositionUpdateEvent::to(QStringLiteral("ch2.xhtml#s1")).toJson().toJson()
            << (q("{'type':'position.update','position':'ch2.xhtml#s1','direction':null}"));
        QTest::newRow("settings.updated")
            << ReadEvents::SettingsUpdatedEvent{{}, {QStringLiteral("Literata"), 32.0, QStringLiteral("dark")}}.toJson().toJson()
            << (q("{'type':'settings.updated','settings':{'font':'Literata','fontSize':32.0,'theme':'dark'}}"));

        // The page number is a whole number and written as 12, unlike the font size and the scale,
        // which keep their decimal point.
        DocumentEvents::DocumentOpenEvent document{{}, QStringLiteral("/c/d.pdf"), 12, QStringLiteral("#ffeb3bff"), {}, FitToPage::height};
        QTest::newRow("document.open, no highlights")
            << document.toJson().toJson()
            << (q("{'type':'document.open','filePath':'/c/d.pdf','pageNumber':12,'highlightColor':'#ffeb3bff','highlights':[],'fitToPage':'height'}"));
        // A highlight without an id still gets its highlightId key, with null.
        document.highlights = {{QStringLiteral("h1"), QStringLiteral("/3/1,2,3,4")}, {std::nullopt, QStringLiteral("/12/x")}};
        document.fitToPage = FitToPage::width;
        QTest::newRow("document.open, highlights with and without id")
            << document.toJson().toJson()
            << (q("{'type':'document.open','filePath':'/c/d.pdf','pageNumber':12,'highlightColor':'#ffeb3bff',"
                          "'highlights':[{'highlightId':'h1','position':'/3/1,2,3,4'},{'highlightId':null,'position':'/12/x'}],'fitToPage':'width'}"));
        // Page 0 is a value like any other and must not be written as null.
        QTest::newRow("document position.update, page")
            << DocumentEvents::PositionUpdateEvent::toPage(0).toJson().toJson()
            << (q("{'type':'position.update','highlightPosition':null,'pageNumber':0}"));
        QTest::newRow("document position.update, highlight")
            << DocumentEvents::PositionUpdateEvent::toHighlight(QStringLiteral("/2/a")).toJson().toJson()
            << (q("{'type':'position.update','highlightPosition':'/2/a','pageNumber':null}"));
        QTest::newRow("scale.updated, whole") << DocumentEvents::ScaleUpdatedEvent{{}, 2.0}.toJson().toJson()
                                              << (q("{'type':'scale.updated','scale':2.0}"));
        // In binary floating point this sum is not exactly 1.2. The number is written with the
        // digits needed to read back the same double, not rounded for display.
        QTest::newRow("scale.updated, sum") << DocumentEvents::ScaleUpdatedEvent{{}, 1.0 + 0.1 + 0.1}.toJson().toJson()
                                            << (q("{'type':'scale.updated','scale':1.2000000000000002}"));
    }

    void outgoingJson()
    {
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, expected);
        // Compares bytes and not parsed JSON, so key order, spacing and number format count.
        QCOMPARE(written, expected);
    }

    void positionUpdated_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        // The marker keeps an absent title apart from an empty one, which would show as "".
        QTest::addColumn<QString>("title"); // "<none>" when absent
        QTest::newRow("complete") << (q("{'type':'position.updated','title':'Two','cfi':'epubcfi(/6/2)','currentPage':5,'pageTotal':120}")) << true << "Two";
        // Neither the type nor the title is required, and zero is valid for both page numbers.
        QTest::newRow("title missing") << (q("{'cfi':'c','currentPage':0,'pageTotal':0}")) << true << "<none>";
        QTest::newRow("title null") << (q("{'title':null,'cfi':'c','currentPage':1,'pageTotal':2}")) << true << "<none>";
        // JSON has only one kind of number, so 3.0 is accepted as page 3, whereas 1.5 below is
        // refused and not rounded.
        QTest::newRow("integral double") << (q("{'cfi':'c','currentPage':3.0,'pageTotal':4}")) << true << "<none>";
        QTest::newRow("cfi missing") << (q("{'currentPage':1,'pageTotal':2}")) << false << "";
        QTest::newRow("page with fraction") << (q("{'cfi':'c','currentPage':1.5,'pageTotal':2}")) << false << "";
        QTest::newRow("page as text") << (q("{'cfi':'c','currentPage':'1','pageTotal':2}")) << false << "";
        // A title may be missing or null, but one of the wrong type spoils the whole message.
        QTest::newRow("title a number") << (q("{'title':7,'cfi':'c','currentPage':1,'pageTotal':2}")) << false << "";
    }

    void positionUpdated()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QFETCH(QString, title);
        const auto event = ReadEvents::PositionUpdatedEvent::fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(bool(event), valid);
        // A refused message has no event to look into, so the title is compared only for valid
        // rows.
        if (valid)
            QCOMPARE(event->title.value_or(QStringLiteral("<none>")), title);
    }

    void tocNestsToAnyDepth()
    {
        // Three levels, A, A1 and A1x, show that the entries are read recursively and not just one
        // level down.
        const auto book = ReadEvents::TocLoadedEvent::fromJson(object(
            q("{'toc':[{'title':'A','href':'a.xhtml','subitems':[{'title':'A1','href':'a.xhtml#1','subitems':["
            "{'title':'A1x','href':'a.xhtml#1x','subitems':[]}]}]},{'title':'B','href':'b.xhtml','subitems':[]}]}")));
        QVERIFY(book);
        QCOMPARE(int(book->toc.size()), 2);
        QCOMPARE(book->toc[0].subitems[0].subitems[0].href, QStringLiteral("a.xhtml#1x"));
        // An empty table of contents is a valid message, unlike one whose toc is not an array.
        QVERIFY(ReadEvents::TocLoadedEvent::fromJson(object(q("{'toc':[]}")))->toc.empty());
        // One bad entry anywhere spoils the message.
        QVERIFY(!ReadEvents::TocLoadedEvent::fromJson(object(q("{'toc':[{'title':'A','href':'a','subitems':[{'title':'x','subitems':[]}]}]}"))));
        // An object in place of the array is refused, even though it is empty as well.
        QVERIFY(!ReadEvents::TocLoadedEvent::fromJson(object(q("{'toc':{}}"))));

        // The document family has page numbers where the book family has hrefs. The initialScale
        // arrives as the integer 1 and is read as 1.0.
        const auto document = DocumentEvents::DocumentLoadedEvent::fromJson(object(
            q("{'toc':[{'title':'One','pageNumber':1,'subitems':[{'title':'One.a','pageNumber':3,'subitems':[]}]}],'numOfPages':9,'initialScale':1}")));
        QVERIFY(document);
        QCOMPARE(document->toc[0].subitems[0].pageNumber, 3);
        QCOMPARE(document->initialScale, 1.0);
        // The scale is required; there is no default for a message without it.
        QVERIFY(!DocumentEvents::DocumentLoadedEvent::fromJson(object(q("{'toc':[],'numOfPages':9}"))));
        // A page number sent as text is not converted, so "1" refuses the message.
        QVERIFY(!DocumentEvents::DocumentLoadedEvent::fromJson(object(q("{'toc':[{'title':'x','pageNumber':'1','subitems':[]}],'numOfPages':9,'initialScale':1.5}"))));
    }

    void highlightAdded()
    {
        const auto book = ReadEvents::HighlightAddedEvent::fromJson(object(q("{'cfiRange':'epubcfi(x)','text':'words'}")));
        QVERIFY(book);
        QCOMPARE(book->text, QStringLiteral("words"));
        // Both keys are required, so a range without its text gives nothing.
        QVERIFY(!ReadEvents::HighlightAddedEvent::fromJson(object(q("{'cfiRange':'epubcfi(x)'}"))));
        const auto document = DocumentEvents::HighlightAddedEvent::fromJson(object(q("{'position':'/12/rest','text':'t'}")));
        QVERIFY(document);
        QCOMPARE(document->position, QStringLiteral("/12/rest"));
        // The position is text in this family, and a bare number is not turned into one.
        QVERIFY(!DocumentEvents::HighlightAddedEvent::fromJson(object(q("{'position':12,'text':'t'}"))));
    }

    void tocModelExpandsInPlace()
    {
        TocListModel model;
        // Watches the model's signals during the calls below and fails the test when inserted or
        // removed rows do not match what was announced.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        std::vector<TocNode> nodes{{QStringLiteral("A"), QStringLiteral("a"),
                                    {{QStringLiteral("A1"), QStringLiteral("a1"), {{QStringLiteral("A1x"), QStringLiteral("a1x"), {}}}}}},
                                   {QStringLiteral("B"), QStringLiteral("b"), {}}};
        model.setEntries(std::move(nodes));
        // Only the top level shows at first: A and B.
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.data(model.index(0), TocListModel::HasChildrenRole).toBool(), true);
        QCOMPARE(model.data(model.index(1), TocListModel::HasChildrenRole).toBool(), false);
        // Opening row 0 gives A, A1, B. Row 1 is then A1, and opening it gives A, A1, A1x, B, so
        // the second call depends on the first.
        model.toggle(0);
        model.toggle(1);
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.data(model.index(2), TocListModel::TitleRole).toString(), QStringLiteral("A1x"));
        // Depth counts from 0 at the top level, so A1x below A1 below A has 2.
        QCOMPARE(model.data(model.index(2), TocListModel::DepthRole).toInt(), 2);
        // B has moved from row 1 to row 3, and the target has to follow the visible row, not the
        // position in the original entries.
        QCOMPARE(model.targetAt(3).toString(), QStringLiteral("b"));
        model.toggle(0); // collapsing hides every level below
        QCOMPARE(model.rowCount(), 2);
        // Row 1 is B again after the collapse.
        model.toggle(1); // no sub-entries: nothing happens
        QCOMPARE(model.rowCount(), 2);
        // A row past the end gives an invalid QVariant.
        QVERIFY(!model.targetAt(7).isValid());
    }

    void channelQueuesUntilThePageConnects()
    {
        ReaderChannel channel;
        QStringList delivered;
        // Sender and receiver live in the same thread, so the lambda runs within post() or
        // pageReady() and the list can be checked right after the call, without an event loop.
        connect(channel.endpoint(), &ReaderEndpoint::message, this, [&](const QString &text) { delivered.append(text); });
        channel.post(OrderedJson::object({{QStringLiteral("type"), "first"}}));
        channel.post(OrderedJson::object({{QStringLiteral("type"), "second"}}));
        QVERIFY(delivered.isEmpty());
        // Messages posted before the page is ready are kept and counted, not lost.
        QCOMPARE(channel.pendingCount(), 2);
        // The page reports that it listens, which delivers the queue in the order of posting.
        channel.endpoint()->pageReady();
        QCOMPARE(delivered, (QStringList{q("{'type':'first'}"), q("{'type':'second'}")}));
        channel.post(OrderedJson::object({{QStringLiteral("type"), "third"}}));
        // Once connected, a message goes out at once without another pageReady().
        QCOMPARE(delivered.size(), 3);

        // A new load: what the old page did not take is dropped, the new page waits again.
        channel.loadStarted();
        QVERIFY(!channel.isConnected());
        // Queued, because the load has closed the connection. The next loadStarted() empties the
        // queue, so only "fresh" is left for the new page.
        channel.post(OrderedJson::object({{QStringLiteral("type"), "stale"}}));
        channel.loadStarted();
        channel.post(OrderedJson::object({{QStringLiteral("type"), "fresh"}}));
        channel.endpoint()->pageReady();
        QCOMPARE(delivered.last(), QString::fromUtf8(q("{'type':'fresh'}")));
        // Three from the first page and one from the second: a delivered "stale" would make it
        // five.
        QCOMPARE(delivered.size(), 4);
    }

    void channelDecodesOnlyJsonObjects()
    {
        ReaderChannel channel;
        QSignalSpy received(&channel, &ReaderChannel::messageReceived);
        channel.endpoint()->send(QStringLiteral("not json"));
        // This and the quoted text below are valid JSON but not objects, so they are dropped like
        // the text that does not parse.
        channel.endpoint()->send(QStringLiteral("[1,2]"));
        channel.endpoint()->send(QStringLiteral("\"text\""));
        channel.endpoint()->send(QString());
        QCOMPARE(received.size(), 0);
        channel.endpoint()->send(QString::fromUtf8(q("{'type':'toc.loaded','toc':[]}")));
        QCOMPARE(received.size(), 1);
        // The signal carries the decoded object, with the type still in it, so a receiver can
        // choose the event by that key.
        QCOMPARE(received.first().first().toJsonObject().value(QStringLiteral("type")).toString(), QStringLiteral("toc.loaded"));
    }

    void loadEventsAndStatusNames()
    {
        ReaderChannel channel;
        QSignalSpy loaded(&channel, &ReaderChannel::pageLoaded);
        QSignalSpy failed(&channel, &ReaderChannel::loadError);
        channel.loadSucceeded();
        // The error reaches the signal as a status name, not as the number or the text given here.
        channel.loadFailed(-105, QStringLiteral("net::ERR_NAME_NOT_RESOLVED"));
        channel.loadFailed(-999, QStringLiteral("odd"));
        // The two failures must not count as loaded pages.
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(failed.at(0).first().toString(), QStringLiteral("hostNameNotResolved"));
        // A code without a name of its own is still reported, as "unknown", so a failed load does
        // not go unnoticed.
        QCOMPARE(failed.at(1).first().toString(), QStringLiteral("unknown"));
    }
};

// Runs under a QCoreApplication: the channel and the model are tested without a web view or a
// window.
QTEST_GUILESS_MAIN(TestReaderRecords)
#include "tst_reader_records.moc"
