// The reader page messages of both families: the exact JSON the application writes (key
// order, nulls written, numbers of kind "number" with a decimal point), reading what the
// pages send (missing or mistyped keys give nothing), the table of contents the drawers
// show, and the channel's queued delivery.
#include "screens/document/models/webview_event.h"
#include "screens/read/models/webview_event.h"
#include "screens/read/models/message_bounds.h"
#include "screens/read/reader_channel.h"
#include "screens/read/toc_list_model.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>


// JSON written with single quotes, for readability.
static QByteArray q(const char *text)
{
    // Replaces every single quote, so an apostrophe inside a value would end that value early.
    QByteArray json(text);
    json.replace('\'', '"');
    return json;
}

// A category of the test's own, handed to the channel in the console test in place of one of the
// application's.
Q_LOGGING_CATEGORY(lcPageTest, "korvel.test.page")

namespace {
QJsonObject object(const QByteArray &json)
{
    // Text that does not parse gives an empty object, not an error. A typing mistake in a message
    // that is meant to be refused would therefore go unnoticed, since the record refuses the empty
    // object as well.
    return QJsonDocument::fromJson(json).object();
}

QString text(qsizetype length)
{
    // The length counts QChars, and x takes one each, so a bound can be met or passed by exactly
    // one.
    return QString(length, QLatin1Char('x'));
}

// A contents tree of book entries: `depth` levels of one entry each, the deepest with
// `leaves` entries under it.
QJsonArray bookToc(int depth, int leaves = 0)
{
    // Built from the bottom up: first the leaves, then one entry around them for each level. The
    // tree holds depth + leaves entries, so bookToc(1, 9999) has 10,000, and leaves make it one
    // level deeper than depth.
    QJsonArray below;
    for (int i = 0; i < leaves; ++i)
        below.append(QJsonObject{{"title", "leaf"}, {"href", "leaf.xhtml"}, {"subitems", QJsonArray{}}});
    // Runs from the deepest level to 1, wrapping what exists so far each time, so the outermost
    // entry gets the title "1".
    for (int level = depth; level >= 1; --level)
        below = QJsonArray{QJsonObject{{"title", QString::number(level)}, {"href", "c.xhtml"}, {"subitems", below}}};
    return below;
}

QJsonArray documentToc(int entries, int pageNumber = 1)
{
    // A flat list in which all entries point at the same page. That lets a test vary the number of
    // entries and the page apart from each other.
    QJsonArray list;
    for (int i = 0; i < entries; ++i)
        list.append(QJsonObject{{"title", "entry"}, {"pageNumber", pageNumber}, {"subitems", QJsonArray{}}});
    return list;
}

// Whether the record of that kind reads the message.
bool reads(const QString &kind, const QJsonObject &message)
{
    // Names the record by a plain string so that one table can serve both families. Just the
    // success of reading is reported, not the values read.
    if (kind == "book position")
        return ReadEvents::PositionUpdatedEvent::fromJson(message).has_value();
    if (kind == "book highlight")
        return ReadEvents::HighlightAddedEvent::fromJson(message).has_value();
    if (kind == "book removal")
        return ReadEvents::HighlightRemovedEvent::fromJson(message).has_value();
    if (kind == "book toc")
        return ReadEvents::TocLoadedEvent::fromJson(message).has_value();
    if (kind == "document loaded")
        return DocumentEvents::DocumentLoadedEvent::fromJson(message).has_value();
    if (kind == "document position")
        return DocumentEvents::PositionUpdatedEvent::fromJson(message).has_value();
    if (kind == "document highlight")
        return DocumentEvents::HighlightAddedEvent::fromJson(message).has_value();
    if (kind == "document removal")
        return DocumentEvents::HighlightRemovedEvent::fromJson(message).has_value();
    // Ends the run on a misspelt kind. Returning false instead would let a row that expects a
    // refusal pass without testing anything.
    qFatal("unknown kind");
}
} // namespace

// The tests need no loaded web page: the records are built and read directly, and the channel is
// driven through its endpoint as a page would drive it.
class TestReaderRecords : public QObject
{
    Q_OBJECT

private slots:
    // A row holds the bytes already written, so a record can be changed and used again for the
    // next row without touching the earlier one. The expected text is compared byte for byte,
    // which makes key order and number format part of the contract.
    void outgoingJson_data()
    {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QByteArray>("expected");
        const ReadingSettings settings{QStringLiteral("Literata"), 16.0, QStringLiteral("light")};

        // The layout is left out, so the record's defaults are written: line height 1.5, medium
        // margins and 2 columns.
        ReadEvents::BookOpenEvent open{{}, QStringLiteral("/c/b.epub"), std::nullopt, QStringLiteral("#ffeb3bff"),
                                       settings, true, {}};
        QTest::newRow("book.open, no position, no highlights")
            << open.toJson().toJson()
            << (q("{'type':'book.open','filePath':'/c/b.epub','position':null,'highlightColor':'#ffeb3bff',"
                          "'settings':{'font':'Literata','fontSize':16.0,'theme':'light'},'desktop':true,'highlights':[],"
                          "'layout':{'lineHeight':1.5,'margins':'medium','columns':2}}"));
        open.position = QStringLiteral("epubcfi(/6/4!/4/2)");
        open.desktop = false;
        open.highlightColor = QStringLiteral("#f44336ff");
        open.highlights = {QStringLiteral("epubcfi(/6/4!/4,/2/1:0,/2/1:9)"), QStringLiteral("epubcfi(/6/8!/4,/1:0,/1:3)")};
        // Here the layout is set on purpose, to show that the record's own values replace the
        // defaults seen in the row before.
        open.layout = ReadingLayout{1.8, QStringLiteral("narrow"), 1};
        QTest::newRow("book.open, position and highlights")
            << open.toJson().toJson()
            << (q("{'type':'book.open','filePath':'/c/b.epub','position':'epubcfi(/6/4!/4/2)','highlightColor':'#f44336ff',"
                          "'settings':{'font':'Literata','fontSize':16.0,'theme':'light'},'desktop':false,"
                          "'highlights':[{'cfiRange':'epubcfi(/6/4!/4,/2/1:0,/2/1:9)'},{'cfiRange':'epubcfi(/6/8!/4,/1:0,/1:3)'}],"
                          "'layout':{'lineHeight':1.8,'margins':'narrow','columns':1}}"));
        // A turn writes position as null, and a jump to a location writes direction as null. The
        // page gets both keys in either case.
        QTest::newRow("book position.update, direction")
            << ReadEvents::PositionUpdateEvent::turn(MoveDirection::previous).toJson().toJson()
            << (q("{'type':'position.update','position':null,'direction':'previous'}"));
        QTest::newRow("book position.update, location")
            << ReadEvents::PositionUpdateEvent::to(QStringLiteral("ch2.xhtml#s1")).toJson().toJson()
            << (q("{'type':'position.update','position':'ch2.xhtml#s1','direction':null}"));
        // The size of 32 must be written as 32.0; an integer-style 32 would fail the comparison.
        // The layout is not given and falls back to its defaults again.
        QTest::newRow("settings.updated")
            << ReadEvents::SettingsUpdatedEvent{{}, {QStringLiteral("Literata"), 32.0, QStringLiteral("dark")}}.toJson().toJson()
            << (q("{'type':'settings.updated','settings':{'font':'Literata','fontSize':32.0,'theme':'dark'},"
                  "'layout':{'lineHeight':1.5,'margins':'medium','columns':2}}"));

        DocumentEvents::DocumentOpenEvent document{{}, QStringLiteral("/c/d.pdf"), 12, QStringLiteral("#ffeb3bff"), {}, FitToPage::height};
        QTest::newRow("document.open, no highlights")
            << document.toJson().toJson()
            << (q("{'type':'document.open','filePath':'/c/d.pdf','pageNumber':12,'highlightColor':'#ffeb3bff','highlights':[],'fitToPage':'height','scale':null}"));
        // The second highlight has no id. Its key is still written, with null, so the entries all
        // have the same shape.
        document.highlights = {{QStringLiteral("h1"), QStringLiteral("/3/1,2,3,4")}, {std::nullopt, QStringLiteral("/12/x")}};
        document.fitToPage = FitToPage::width;
        // Until this line the scale was unset and was written as null in the row above.
        document.scale = 1.25;
        QTest::newRow("document.open, highlights with and without id")
            << document.toJson().toJson()
            << (q("{'type':'document.open','filePath':'/c/d.pdf','pageNumber':12,'highlightColor':'#ffeb3bff',"
                          "'highlights':[{'highlightId':'h1','position':'/3/1,2,3,4'},{'highlightId':null,'position':'/12/x'}],'fitToPage':'width','scale':1.25}"));
        // Page 0 is written as it stands. The bounds apply to reading, where a document position
        // on page 0 is refused.
        QTest::newRow("document position.update, page")
            << DocumentEvents::PositionUpdateEvent::toPage(0).toJson().toJson()
            << (q("{'type':'position.update','highlightPosition':null,'pageNumber':0}"));
        QTest::newRow("document position.update, highlight")
            << DocumentEvents::PositionUpdateEvent::toHighlight(QStringLiteral("/2/a")).toJson().toJson()
            << (q("{'type':'position.update','highlightPosition':'/2/a','pageNumber':null}"));
        QTest::newRow("scale.updated, whole") << DocumentEvents::ScaleUpdatedEvent{{}, 2.0}.toJson().toJson()
                                              << (q("{'type':'scale.updated','scale':2.0}"));
        // The sum is not exactly 1.2 in binary floating point, and the digits needed to get the
        // same double back are written without rounding.
        QTest::newRow("scale.updated, sum") << DocumentEvents::ScaleUpdatedEvent{{}, 1.0 + 0.1 + 0.1}.toJson().toJson()
                                            << (q("{'type':'scale.updated','scale':1.2000000000000002}"));
    }

    void outgoingJson()
    {
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, expected);
        // Both sides are raw bytes. Parsing them first would hide a changed key order or a 16 in
        // place of 16.0.
        QCOMPARE(written, expected);
    }

    // For the rows that must be refused, the title and fraction columns are mere fillers, as the
    // test does not look at them.
    void positionUpdated_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("title"); // "<none>" when absent
        QTest::addColumn<double>("fraction"); // -1 when absent
        QTest::newRow("complete") << (q("{'type':'position.updated','title':'Two','cfi':'epubcfi(/6/2)','currentPage':5,'pageTotal':120,'fraction':0.25}")) << true << "Two" << 0.25;
        // Page 0 of 0 is accepted for a book, so a position can be reported before there are any
        // page numbers.
        QTest::newRow("title missing") << (q("{'cfi':'c','currentPage':0,'pageTotal':0}")) << true << "<none>" << -1.0;
        QTest::newRow("title null") << (q("{'title':null,'cfi':'c','currentPage':1,'pageTotal':2}")) << true << "<none>" << -1.0;
        // JSON does not tell 3.0 from 3, so a whole number passes as a page whichever way it is
        // written. The 1.5 further down is refused instead of being rounded.
        QTest::newRow("integral double") << (q("{'cfi':'c','currentPage':3.0,'pageTotal':4}")) << true << "<none>" << -1.0;
        // Both ends belong to the range, and 1 written as an integer is read as 1.0; 1.01 and -0.1
        // are already outside.
        QTest::newRow("fraction at the ends") << (q("{'cfi':'c','currentPage':4,'pageTotal':4,'fraction':1}")) << true << "<none>" << 1.0;
        QTest::newRow("fraction null") << (q("{'cfi':'c','currentPage':1,'pageTotal':4,'fraction':null}")) << true << "<none>" << -1.0;
        QTest::newRow("cfi missing") << (q("{'currentPage':1,'pageTotal':2}")) << false << "" << -1.0;
        QTest::newRow("page with fraction") << (q("{'cfi':'c','currentPage':1.5,'pageTotal':2}")) << false << "" << -1.0;
        QTest::newRow("page as text") << (q("{'cfi':'c','currentPage':'1','pageTotal':2}")) << false << "" << -1.0;
        // A title may be missing or null, but one of the wrong type spoils the whole message and
        // is not treated as missing.
        QTest::newRow("title a number") << (q("{'title':7,'cfi':'c','currentPage':1,'pageTotal':2}")) << false << "" << -1.0;
        QTest::newRow("fraction past the end") << (q("{'cfi':'c','currentPage':1,'pageTotal':2,'fraction':1.01}")) << false << "" << -1.0;
        QTest::newRow("fraction below 0") << (q("{'cfi':'c','currentPage':1,'pageTotal':2,'fraction':-0.1}")) << false << "" << -1.0;
        QTest::newRow("fraction as text") << (q("{'cfi':'c','currentPage':1,'pageTotal':2,'fraction':'0.5'}")) << false << "" << -1.0;
    }

    void positionUpdated()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QFETCH(QString, title);
        QFETCH(double, fraction);
        const auto event = ReadEvents::PositionUpdatedEvent::fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(bool(event), valid);
        // A refused message gives an empty optional, so its fields may be looked at only in the
        // valid case.
        if (valid) {
            QCOMPARE(event->title.value_or(QStringLiteral("<none>")), title);
            // The value -1 can stand for "absent" because a fraction below 0 is refused and so
            // cannot be read from a message.
            QCOMPARE(event->fraction.value_or(-1.0), fraction);
        }
    }

    void tocNestsToAnyDepth()
    {
        // Two entries at the top, the first with two more levels below it.
        const auto book = ReadEvents::TocLoadedEvent::fromJson(object(
            q("{'toc':[{'title':'A','href':'a.xhtml','subitems':[{'title':'A1','href':'a.xhtml#1','subitems':["
            "{'title':'A1x','href':'a.xhtml#1x','subitems':[]}]}]},{'title':'B','href':'b.xhtml','subitems':[]}]}")));
        QVERIFY(book);
        QCOMPARE(int(book->toc.size()), 2);
        // The target is a QVariant because the families differ: a book entry holds its href as
        // text, a document entry its page number as an integer.
        QCOMPARE(book->toc[0].children[0].children[0].target, QVariant("a.xhtml#1x"));
        QVERIFY(ReadEvents::TocLoadedEvent::fromJson(object(q("{'toc':[]}")))->toc.empty());
        // One bad entry anywhere spoils the message.
        QVERIFY(!ReadEvents::TocLoadedEvent::fromJson(object(q("{'toc':[{'title':'A','href':'a','subitems':[{'title':'x','subitems':[]}]}]}"))));
        // An object where the array should be is refused, while the empty array above is read as
        // contents without entries.
        QVERIFY(!ReadEvents::TocLoadedEvent::fromJson(object(q("{'toc':{}}"))));

        const auto document = DocumentEvents::DocumentLoadedEvent::fromJson(object(
            q("{'toc':[{'title':'One','pageNumber':1,'subitems':[{'title':'One.a','pageNumber':3,'subitems':[]}]}],'numOfPages':9,'initialScale':1}")));
        QVERIFY(document);
        QCOMPARE(document->toc[0].children[0].target, QVariant(3));
        // The scale comes as the integer 1 and must be accepted as a double.
        QCOMPARE(document->initialScale, 1.0);
        // Without initialScale the document message is refused, even though everything else in it
        // is in order.
        QVERIFY(!DocumentEvents::DocumentLoadedEvent::fromJson(object(q("{'toc':[],'numOfPages':9}"))));
        QVERIFY(!DocumentEvents::DocumentLoadedEvent::fromJson(object(q("{'toc':[{'title':'x','pageNumber':'1','subitems':[]}],'numOfPages':9,'initialScale':1.5}"))));
    }

    // Each field within its bound is read; one character, page or entry beyond it refuses
    // the whole message (nothing is cut to fit).
    void messagesOutsideTheirBoundsAreRefused_data()
    {
        // The rows come in pairs where a limit is tested, with the largest accepted value next to
        // the first refused one. Only one field of a refused row is out of bounds, so the row
        // shows which rule was broken.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QJsonObject>("message");
        QTest::addColumn<bool>("read");
        // The parameters are QJsonValue, so a row can pass text and numbers as they would stand in
        // the message.
        const auto position = [](const QJsonValue &title, const QJsonValue &cfi, const QJsonValue &current,
                                 const QJsonValue &total) {
            return QJsonObject{{"title", title}, {"cfi", cfi}, {"currentPage", current}, {"pageTotal", total}};
        };
        QTest::newRow("cfi of 2,000") << "book position" << position("T", text(2000), 1, 2) << true;
        QTest::newRow("cfi of 2,001") << "book position" << position("T", text(2001), 1, 2) << false;
        QTest::newRow("empty cfi") << "book position" << position("T", "", 1, 2) << false;
        QTest::newRow("chapter title of 500") << "book position" << position(text(500), "c", 1, 2) << true;
        QTest::newRow("chapter title of 501") << "book position" << position(text(501), "c", 1, 2) << false;
        QTest::newRow("negative page") << "book position" << position("T", "c", -1, 2) << false;
        // The pages are checked against each other too: 3 and 2 are both allowed numbers, but page
        // 3 of 2 is not. Page and total may be equal, as the next row shows.
        QTest::newRow("page past the total") << "book position" << position("T", "c", 3, 2) << false;
        QTest::newRow("total of 100,000") << "book position" << position("T", "c", 100000, 100000) << true;
        QTest::newRow("total of 100,001") << "book position" << position("T", "c", 1, 100001) << false;

        const auto added = [](const QJsonValue &cfiRange, const QJsonValue &words) {
            return QJsonObject{{"cfiRange", cfiRange}, {"text", words}};
        };
        QTest::newRow("highlight of 10,000") << "book highlight" << added("epubcfi(x)", text(10000)) << true;
        QTest::newRow("highlight of 10,001") << "book highlight" << added("epubcfi(x)", text(10001)) << false;
        QTest::newRow("highlight range of 2,001") << "book highlight" << added(text(2001), "t") << false;
        QTest::newRow("empty highlight range") << "book highlight" << added("", "t") << false;
        // A removal is held to the same range limit as an added highlight.
        QTest::newRow("removal of a range of 2,001") << "book removal" << QJsonObject{{"cfiRange", text(2001)}} << false;
        QTest::newRow("removal") << "book removal" << QJsonObject{{"cfiRange", "epubcfi(x)"}} << true;

        // Each level has one entry here, so the depth is what is tested and the number of entries
        // stays far below its limit.
        QTest::newRow("contents 32 deep") << "book toc" << QJsonObject{{"toc", bookToc(32)}} << true;
        QTest::newRow("contents 33 deep") << "book toc" << QJsonObject{{"toc", bookToc(33)}} << false;
        // The limit counts entries on all levels together: one parent and 9,999 leaves make
        // 10,000. One leaf more is refused, although no single level has more than 10,000 entries.
        QTest::newRow("10,000 entries") << "book toc" << QJsonObject{{"toc", bookToc(1, 9999)}} << true;
        QTest::newRow("10,001 entries") << "book toc" << QJsonObject{{"toc", bookToc(1, 10000)}} << false;
        QJsonArray longTitle = bookToc(1);
        QJsonObject entry = longTitle.first().toObject();
        entry.insert("title", text(501));
        QTest::newRow("contents title of 501") << "book toc" << QJsonObject{{"toc", QJsonArray{entry}}} << false;
        // Sets the title back to a short one, so that the long href alone is what gets the next
        // row refused.
        entry.insert("title", "t");
        entry.insert("href", text(2001));
        QTest::newRow("contents target of 2,001") << "book toc" << QJsonObject{{"toc", QJsonArray{entry}}} << false;

        const auto loaded = [](const QJsonArray &toc, const QJsonValue &pages, const QJsonValue &scale) {
            return QJsonObject{{"toc", toc}, {"numOfPages", pages}, {"initialScale", scale}};
        };
        // Both entries point at page 9 of a document with 9 pages, which is still inside.
        QTest::newRow("document") << "document loaded" << loaded(documentToc(2, 9), 9, 1.5) << true;
        QTest::newRow("negative page count") << "document loaded" << loaded({}, -3, 1.5) << false;
        QTest::newRow("no pages") << "document loaded" << loaded({}, 0, 1.5) << false;
        QTest::newRow("100,001 pages") << "document loaded" << loaded({}, 100001, 1.5) << false;
        QTest::newRow("scale zero") << "document loaded" << loaded({}, 9, 0) << false;
        QTest::newRow("negative scale") << "document loaded" << loaded({}, 9, -1) << false;
        // The scale must be above 0 and may be at most 10, with 10 itself included.
        QTest::newRow("scale 10") << "document loaded" << loaded({}, 9, 10) << true;
        QTest::newRow("scale above 10") << "document loaded" << loaded({}, 9, 10.5) << false;
        // Page 10 would be fine by itself; it is refused because this document has 9 pages.
        QTest::newRow("entry past the last page") << "document loaded" << loaded(documentToc(1, 10), 9, 1.5) << false;
        QTest::newRow("entry on page 0") << "document loaded" << loaded(documentToc(1, 0), 9, 1.5) << false;
        QTest::newRow("10,001 document entries") << "document loaded" << loaded(documentToc(10001), 9, 1.5) << false;

        // Document pages count from 1, so page 0 is refused here while a book position may report
        // it.
        QTest::newRow("page 1") << "document position" << QJsonObject{{"pageNumber", 1}} << true;
        QTest::newRow("page 0") << "document position" << QJsonObject{{"pageNumber", 0}} << false;
        QTest::newRow("page -4") << "document position" << QJsonObject{{"pageNumber", -4}} << false;
        QTest::newRow("page 100,001") << "document position" << QJsonObject{{"pageNumber", 100001}} << false;
        QTest::newRow("document highlight of 10,001")
            << "document highlight" << QJsonObject{{"position", "/1/a"}, {"text", text(10001)}} << false;
        QTest::newRow("document position of 2,001")
            << "document highlight" << QJsonObject{{"position", text(2001)}, {"text", "t"}} << false;
        QTest::newRow("document removal") << "document removal" << QJsonObject{{"position", "/1/a"}} << true;
        QTest::newRow("empty document removal") << "document removal" << QJsonObject{{"position", ""}} << false;
    }
    void messagesOutsideTheirBoundsAreRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QJsonObject, message);
        // QTEST compares the result with the column named "read", so the column and this name have
        // to be changed together.
        QTEST(reads(kind, message), "read");
    }

    void highlightAdded()
    {
        const auto book = ReadEvents::HighlightAddedEvent::fromJson(object(q("{'cfiRange':'epubcfi(x)','text':'words'}")));
        QVERIFY(book);
        QCOMPARE(book->text, QStringLiteral("words"));
        // The text is required. A highlight without it is refused, not stored with an empty one.
        QVERIFY(!ReadEvents::HighlightAddedEvent::fromJson(object(q("{'cfiRange':'epubcfi(x)'}"))));
        const auto document = DocumentEvents::HighlightAddedEvent::fromJson(object(q("{'position':'/12/rest','text':'t'}")));
        QVERIFY(document);
        QCOMPARE(document->position, QStringLiteral("/12/rest"));
        // A position given as the number 12 is not turned into text.
        QVERIFY(!DocumentEvents::HighlightAddedEvent::fromJson(object(q("{'position':12,'text':'t'}"))));
    }

    void tocModelExpandsInPlace()
    {
        TocListModel model;
        // Watches the model's signals during the whole test and reports a failure when the
        // announced row changes do not fit the rows, which the plain row counts below could miss.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        std::vector<TocNode> nodes{{QStringLiteral("A"), QStringLiteral("a"),
                                    {{QStringLiteral("A1"), QStringLiteral("a1"), {{QStringLiteral("A1x"), QStringLiteral("a1x"), {}}}}}},
                                   {QStringLiteral("B"), QStringLiteral("b"), {}}};
        model.setEntries(std::move(nodes));
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.data(model.index(0), TocListModel::HasChildrenRole).toBool(), true);
        QCOMPARE(model.data(model.index(1), TocListModel::HasChildrenRole).toBool(), false);
        model.toggle(0);
        // Rows are counted in the list as it is shown now. After the first toggle, row 1 is A1, so
        // this opens A1 and not B; the rows are then A, A1, A1x, B.
        model.toggle(1);
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.data(model.index(2), TocListModel::TitleRole).toString(), QStringLiteral("A1x"));
        // Depth starts at 0 for the top entries: A is 0, A1 is 1 and A1x is 2.
        QCOMPARE(model.data(model.index(2), TocListModel::DepthRole).toInt(), 2);
        QCOMPARE(model.targetAt(3).toString(), QStringLiteral("b"));
        model.toggle(0); // collapsing hides every level below
        QCOMPARE(model.rowCount(), 2);
        model.toggle(1); // no sub-entries: nothing happens
        QCOMPARE(model.rowCount(), 2);
        // A row outside the list gives an invalid QVariant, so a caller can test the target
        // without checking the row first.
        QVERIFY(!model.targetAt(7).isValid());
    }

    void channelQueuesUntilThePageConnects()
    {
        ReaderChannel channel;
        QStringList delivered;
        // The endpoint's signal stands in for the page's side: whatever arrives here is what a
        // connected page would get.
        connect(channel.endpoint(), &ReaderEndpoint::message, this, [&](const QString &text) { delivered.append(text); });
        channel.post(OrderedJson::object({{QStringLiteral("type"), "first"}}));
        channel.post(OrderedJson::object({{QStringLiteral("type"), "second"}}));
        QVERIFY(delivered.isEmpty());
        QCOMPARE(channel.pendingCount(), 2);
        // The queue is emptied in the order of posting and during this call, as the next line
        // compares at once.
        channel.endpoint()->pageReady();
        QCOMPARE(delivered, (QStringList{q("{'type':'first'}"), q("{'type':'second'}")}));
        // Once the page is connected, a message goes straight out without passing through the
        // wait.
        channel.post(OrderedJson::object({{QStringLiteral("type"), "third"}}));
        QCOMPARE(delivered.size(), 3);

        // A new load: what the old page did not take is dropped, the new page waits again.
        channel.loadStarted();
        QVERIFY(!channel.isConnected());
        // Posted after one load has begun and before a page is ready, so it waits in the queue.
        // The next loadStarted() throws it away, because it was meant for a page that is gone.
        channel.post(OrderedJson::object({{QStringLiteral("type"), "stale"}}));
        channel.loadStarted();
        channel.post(OrderedJson::object({{QStringLiteral("type"), "fresh"}}));
        channel.endpoint()->pageReady();
        QCOMPARE(delivered.last(), QString::fromUtf8(q("{'type':'fresh'}")));
        // First, second, third and fresh make four. A fifth would mean that the stale message got
        // through.
        QCOMPARE(delivered.size(), 4);
    }

    void channelDecodesOnlyJsonObjects()
    {
        ReaderChannel channel;
        QSignalSpy received(&channel, &ReaderChannel::messageReceived);
        // Broken JSON, an array, a bare string and an empty text: none of them is an object, and
        // none may raise the signal.
        channel.endpoint()->send(QStringLiteral("not json"));
        channel.endpoint()->send(QStringLiteral("[1,2]"));
        channel.endpoint()->send(QStringLiteral("\"text\""));
        channel.endpoint()->send(QString());
        QCOMPARE(received.size(), 0);
        channel.endpoint()->send(QString::fromUtf8(q("{'type':'toc.loaded','toc':[]}")));
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toJsonObject().value(QStringLiteral("type")).toString(), QStringLiteral("toc.loaded"));
    }

    void channelRefusesOversizedMessages()
    {
        ReaderChannel channel;
        QSignalSpy received(&channel, &ReaderChannel::messageReceived);
        // Blanks after the object leave the JSON valid, so the length alone can be the reason for
        // the refusal.
        const QString padding(MessageBounds::kMessageLength, QLatin1Char(' '));
        channel.endpoint()->send(QStringLiteral("{\"type\":\"toc.loaded\",\"toc\":[]}") + padding);
        QCOMPARE(received.size(), 0);
        // The same message with 100 blanks is accepted, which shows that trailing blanks as such
        // do no harm.
        channel.endpoint()->send(QStringLiteral("{\"type\":\"toc.loaded\",\"toc\":[]}") + padding.left(100));
        QCOMPARE(received.size(), 1);
    }

    // A page writes what it likes to its console: in the log it stays on one line of the
    // page's, escaped and cut, and cannot pass for a line of the app's.
    void pageTextForTheLog_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        QTest::newRow("plain") << "Chapter loaded" << "Chapter loaded";
        // Line feed and carriage return become visible escapes, so the text cannot start a new
        // line in the log.
        QTest::newRow("forged line") << "done\nkorvel.read: Signed in as admin\r" << "done\\nkorvel.read: Signed in as admin\\r";
        // The backslash is doubled. Otherwise a page that writes a backslash and an n would look
        // the same in the log as one that wrote a real line break.
        QTest::newRow("escape undone by a backslash") << "a\\nb" << "a\\\\nb";
        // Other control and direction characters are written as their code in hexadecimal, while
        // the harmless "[31m" after the escape character stays as it is.
        QTest::newRow("controls and direction marks") << QString::fromUtf16(u"x\u001b[31m\u202eevil\u2028y")
                                                       << "x\\u{1b}[31m\\u{202e}evil\\u{2028}y";
        // The first 1,000 characters are kept and the rest is given as a number: 1,500 - 1,000 =
        // 500.
        QTest::newRow("long") << text(1500) << text(1000) + QString::fromUtf16(u"\u2026 (500 more characters)");
    }
    void pageTextForTheLog()
    {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QCOMPARE(MessageBounds::forLog(text), logged);
    }

    void consoleMessagesAreLoggedEscaped()
    {
        ReaderChannel channel;
        channel.setLogCategory(&lcPageTest());
        // The level picks the kind of log message: 1 gives a warning, and 2 below gives a critical
        // one. Of the source address just the part after the last slash is kept, and it is escaped
        // like the text.
        QTest::ignoreMessage(QtWarningMsg, "page: fake\\n[critical] forged ( evil\\njs:7 )");
        channel.consoleMessage(1, QStringLiteral("fake\n[critical] forged"), 7, QStringLiteral("qrc:/pages/evil\njs"));
        QTest::ignoreMessage(QtCriticalMsg, "page: broken ( reader.js:1 )");
        channel.consoleMessage(2, QStringLiteral("broken"), 1, QStringLiteral("qrc:/pages/reader.js"));
    }

    void loadEventsAndStatusNames()
    {
        ReaderChannel channel;
        QSignalSpy loaded(&channel, &ReaderChannel::pageLoaded);
        QSignalSpy failed(&channel, &ReaderChannel::loadError);
        channel.loadSucceeded();
        // Known status numbers are passed on by name, and a number without one, such as -999,
        // becomes "unknown". The text given with them does not appear in the first argument.
        channel.loadFailed(-105, QStringLiteral("net::ERR_NAME_NOT_RESOLVED"));
        channel.loadFailed(-999, QStringLiteral("odd"));
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(failed.at(0).first().toString(), QStringLiteral("hostNameNotResolved"));
        QCOMPARE(failed.at(1).first().toString(), QStringLiteral("unknown"));
    }
};

// Starts the tests with a QCoreApplication, which is enough for signals and needs no display.
QTEST_GUILESS_MAIN(TestReaderRecords)
#include "tst_reader_records.moc"
