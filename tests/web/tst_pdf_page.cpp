// The document reader page in QtWebEngine: it opens PDF files from its site, reports the
// outline, page count, scale and page, goes to pages and highlights, zooms, makes and
// paints highlights, draws only the pages near the view, and explains files it cannot open.
#include "page_host.h"
#include "page_scripts.h"
#include "reader_fixtures.h"
#include "screens/document/models/webview_event.h"
#include "web_test_main.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace DocumentEvents;
using namespace PageScripts;

namespace {

// Drives the PDF reader page from outside, through JSON events and scripts run in the page. Tests
// build an open event with this helper and hand it to `open()`, which loads a fresh page, serves
// the file and posts the event. They then take the page's answers by name with `next()` and look
// into its DOM with `evaluate()` and `waitUntil()`. The two PDFs most tests share are written once
// by `initTestCase()`, which Qt Test runs before the other slots.
DocumentOpenEvent openEvent(const QString &path, int page = 1, QList<DocumentHighlight> highlights = {},
                            FitToPage fit = FitToPage::height)
{
    DocumentOpenEvent event;
    event.filePath = path;
    event.pageNumber = page;
    event.highlightColor = QStringLiteral("#ffeb3bff");
    event.highlights = std::move(highlights);
    event.fitToPage = fit;
    return event;
}

} // namespace

class TestPdfPage : public QObject
{
    Q_OBJECT

private:
    // Holds the PDFs the tests write and removes them when the test object is destroyed. The hosts
    // are locals of the test slots, so they are gone before the directory is.
    QTemporaryDir m_dir;
    QString m_outlined;
    QString m_plain;

    // The event names the document by its local path; the page gets it from its site.
    std::unique_ptr<PageHost> open(DocumentOpenEvent event)
    {
        auto host = std::make_unique<PageHost>(ReaderPages::Kind::Document);
        // A page that fails to load gives null, so callers check the pointer first. QVERIFY cannot
        // be used here because on failure it returns without a value.
        if (!host->load())
            return nullptr;
        // The path must be replaced before `toJson()`, since the JSON is what the page receives.
        // The event is a by-value copy, so the caller's event keeps its local path.
        event.filePath = host->serve(event.filePath);
        host->post(event.toJson());
        return host;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_outlined = ReaderFixtures::write(m_dir.path(), QStringLiteral("outlined.pdf"), ReaderFixtures::pdfWithOutline());
        m_plain = ReaderFixtures::write(m_dir.path(), QStringLiteral("plain.pdf"), ReaderFixtures::pdfWithoutOutline(6));
        QVERIFY(!m_outlined.isEmpty() && !m_plain.isEmpty());
    }

    void opensWithOutlineAtThePage()
    {
        auto host = open(openEvent(m_outlined, 2));
        QVERIFY(host);
        const auto loaded = host->next(QStringLiteral("document.loaded"));
        QVERIFY(loaded);
        const auto event = DocumentLoadedEvent::fromJson(*loaded);
        QVERIFY(event);
        QVERIFY(event->numOfPages > 3);
        QVERIFY(event->initialScale > 0.2 && event->initialScale < 5);
        QVERIFY(!event->toc.empty());
        // Chapters with their sections nested under them, each at a page of the document.
        const auto nested = std::find_if(event->toc.begin(), event->toc.end(),
                                         [](const TocNode &node) { return !node.children.empty(); });
        QVERIFY(nested != event->toc.end());
        // A section may start on its chapter's page or later, never earlier. Only the first child
        // is compared.
        QVERIFY(nested->children.front().target.toInt() >= nested->target.toInt());
        // `toInt()` gives 0 for text that is not a number, so the lower bound of 1 also rejects a
        // target that is no page number.
        for (const TocNode &node : event->toc)
            QVERIFY(node.target.toInt() >= 1 && node.target.toInt() <= event->numOfPages);

        const auto position = host->next(QStringLiteral("position.updated"));
        QVERIFY(position);
        QCOMPARE(position->value(QStringLiteral("pageNumber")).toInt(), 2);
    }

    void aDocumentWithoutOutlineHasAnEmptyToc()
    {
        auto host = open(openEvent(m_plain));
        QVERIFY(host);
        const auto loaded = host->next(QStringLiteral("document.loaded"));
        QVERIFY(loaded);
        QCOMPARE(loaded->value(QStringLiteral("toc")).toArray().size(), 0);
        QCOMPARE(loaded->value(QStringLiteral("numOfPages")).toInt(), 6);
        QCOMPARE(host->next(QStringLiteral("position.updated"))->value(QStringLiteral("pageNumber")).toInt(), 1);
    }

    void goesToPagesAndHighlights()
    {
        auto host = open(openEvent(m_plain));
        QVERIFY(host);
        // Takes the position reported on opening, so that the next one read is the answer to the
        // jump.
        QVERIFY(host->next(QStringLiteral("position.updated")));
        host->post(PositionUpdateEvent::toPage(4).toJson());
        QCOMPARE(host->next(QStringLiteral("position.updated"))->value(QStringLiteral("pageNumber")).toInt(), 4);
        // The first part of a highlight position is its page, so "/2/40,40,200,60" has to lead to
        // page 2.
        host->post(PositionUpdateEvent::toHighlight(QStringLiteral("/2/40,40,200,60")).toJson());
        QCOMPARE(host->next(QStringLiteral("position.updated"))->value(QStringLiteral("pageNumber")).toInt(), 2);
        // A page the document does not have is ignored.
        host->post(PositionUpdateEvent::toPage(0).toJson());
        // The document has 6 pages, so 0 and 99 lie on either side of the valid range 1 to 6.
        // Silence can only be shown by waiting, hence the explicit limit on the last `next()`.
        host->post(PositionUpdateEvent::toPage(99).toJson());
        QVERIFY(!host->next(QStringLiteral("position.updated"), 800));
    }

    void zoomChangesTheRenderedScale()
    {
        auto host = open(openEvent(m_plain));
        QVERIFY(host);
        const auto loaded = host->next(QStringLiteral("document.loaded"));
        QVERIFY(loaded);
        const double initial = loaded->value(QStringLiteral("initialScale")).toDouble();
        // The width at the initial scale is the baseline. Later checks compare ratios to it, so
        // they do not depend on the pixel size of the page.
        const double before = host->evaluate(pdfPageWidth(1)).toDouble();
        QVERIFY(before > 0);
        // The event carries an absolute scale, not a factor: from an initial scale of 0.8 it sends
        // 1.2, and a page 400 wide should become about 600.
        host->post(ScaleUpdatedEvent{{}, initial * 1.5}.toJson());
        QVERIFY(host->waitUntil(QStringLiteral("Math.abs(%1 / %2 - 1.5) < 0.02").arg(pdfPageWidth(1)).arg(before)));
        QVERIFY(host->waitUntil(QStringLiteral("%1 > 0").arg(kDrawnPages)));

        // At the page scale a whole page shows, across and down.
        const auto event = DocumentLoadedEvent::fromJson(*loaded);
        QVERIFY(event && event->pageScale);
        host->post(ScaleUpdatedEvent{{}, *event->pageScale}.toJson());
        // Client sizes leave out scroll bars, so the page has to fit into the area that is really
        // visible.
        const QString fits = QStringLiteral(
            "(() => { const c = document.getElementById('viewer') ?? document.scrollingElement;"
            " const p = document.querySelector('.page').getBoundingClientRect();"
            " return p.width <= c.clientWidth && p.height <= c.clientHeight; })()");
        // Waits for the new size before measuring the fit, or the zoomed page could still be
        // measured. The baseline belongs to the initial scale, so with an initial scale of 1.2 and
        // a page scale of 0.6 the expected ratio is 0.5.
        QVERIFY(host->waitUntil(QStringLiteral("Math.abs(%1 / %2 - %3) < 0.02").arg(pdfPageWidth(1)).arg(before)
                                    .arg(*event->pageScale / initial)));
        QVERIFY(host->evaluate(fits).toBool());

        // Opened with a scale, the document keeps to it.
        DocumentOpenEvent again = openEvent(m_plain);
        // The event still asks to fit the height, so this also shows that an explicit scale wins
        // over the fit. QCOMPARE compares doubles with a tolerance, which absorbs rounding.
        again.scale = initial * 1.5;
        auto reopened = open(again);
        QVERIFY(reopened);
        const auto reloaded = reopened->next(QStringLiteral("document.loaded"));
        QVERIFY(reloaded);
        QCOMPARE(reloaded->value(QStringLiteral("initialScale")).toDouble(), initial * 1.5);
    }

    void highlightRoundTrip()
    {
        auto host = open(openEvent(m_plain, 3));
        QVERIFY(host);
        QVERIFY(host->next(QStringLiteral("position.updated")));
        // Selecting needs the text spans of page 3, which the reported position alone does not
        // promise.
        QVERIFY(host->waitUntil(QStringLiteral("!!document.querySelector('.page[data-page-number=\"3\"] .textLayer span')")));
        const QString selected = host->evaluate(selectOnPdfPage(3, 6)).toString();
        QVERIFY(!selected.isEmpty());
        QVERIFY(host->waitUntil(exists(QStringLiteral("highlight-button"))));
        QVERIFY(host->evaluate(clickButton(QStringLiteral("highlight-button"))).toBool());
        const auto added = host->next(QStringLiteral("highlight.added"));
        QVERIFY(added);
        const auto highlight = HighlightAddedEvent::fromJson(*added);
        QVERIFY(highlight);
        QCOMPARE(highlight->text, selected);
        // The stored position has to start with the page the text was selected on, because
        // reopening relies on it to find the place.
        QVERIFY2(highlight->position.startsWith(QStringLiteral("/3/")), qPrintable(highlight->position));

        // A second, fresh page gets only the stored position, so a box found there must come from
        // the open event and not from the earlier selection.
        auto reopened = open(openEvent(m_plain, 3, {{QStringLiteral("h-1"), highlight->position}}));
        QVERIFY(reopened);
        QVERIFY(reopened->next(QStringLiteral("position.updated")));
        // Read without polling: the test expects the boxes to be in the DOM by the time the
        // position is reported.
        QVERIFY(reopened->evaluate(highlightBoxes(3)).toInt() > 0);
        QCOMPARE(reopened->evaluate(highlightBoxes(2)).toInt(), 0);
        // The colour sent is #ffeb3bff, red-green-blue-alpha: ff is 255, eb is 235 and 3b is 59.
        // With full alpha the computed style reads `rgb(...)` rather than `rgba(...)`.
        QCOMPARE(reopened->evaluate(QStringLiteral(
                     "getComputedStyle(document.querySelector('.page[data-page-number=\"3\"] .highlight')).backgroundColor")).toString(),
                 QStringLiteral("rgb(255, 235, 59)"));
    }

    void drawsOnlyThePagesNearTheView()
    {
        const QString path = ReaderFixtures::write(m_dir.path(), QStringLiteral("long.pdf"), ReaderFixtures::pdfWithoutOutline(500));
        auto host = open(openEvent(path, 250, {}, FitToPage::width));
        QVERIFY(host);
        const auto loaded = host->next(QStringLiteral("document.loaded"));
        QVERIFY(loaded);
        QCOMPARE(loaded->value(QStringLiteral("numOfPages")).toInt(), 500);
        QCOMPARE(host->next(QStringLiteral("position.updated"))->value(QStringLiteral("pageNumber")).toInt(), 250);
        QVERIFY(host->waitUntil(QStringLiteral("%1 > 0").arg(kDrawnPages)));
        // The wait above ends at the first drawn page. This pause lets further pages be drawn, so
        // that the upper limit of 10 out of 500 means something.
        QTest::qWait(500);
        const int drawn = host->evaluate(kDrawnPages).toInt();
        QVERIFY2(drawn >= 1 && drawn <= 10, qPrintable(QString::number(drawn)));
        // The count alone would also fit pages drawn in the wrong place, so the page in view must
        // have a canvas and the far-off first page none.
        QVERIFY(host->evaluate(QStringLiteral("!!document.querySelector('.page[data-page-number=\"250\"] canvas')")).toBool());
        QVERIFY(!host->evaluate(QStringLiteral("!!document.querySelector('.page[data-page-number=\"1\"] canvas')")).toBool());
    }

    void filesThatCannotBeOpenedShowAMessage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // Has a PDF header but no document behind it, so it must be told apart from a file of
        // another type.
        QTest::newRow("corrupt") << QByteArray("%PDF-1.7\nthis is not a document at all") << QStringLiteral("damaged");
        QTest::newRow("wrong type") << ReaderFixtures::epub3(QStringLiteral("Book"), {{QStringLiteral("One"), {}, 1}})
                                    << QStringLiteral("not a PDF");
        // Empty bytes mark the row for which no file is written at all.
        QTest::newRow("missing") << QByteArray() << QStringLiteral("could not");
    }

    void filesThatCannotBeOpenedShowAMessage()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString path = bytes.isEmpty() ? m_dir.filePath(QStringLiteral("nowhere.pdf"))
                                             : ReaderFixtures::write(m_dir.path(), QStringLiteral("bad.pdf"), bytes);
        // The host is valid even for a bad file, because `open()` checks only that the reader page
        // loads. The failure shows later, as the notice.
        auto host = open(openEvent(path));
        QVERIFY(host);
        QVERIFY(host->waitUntil(QStringLiteral("%1 !== ''").arg(kNotice)));
        QVERIFY2(host->evaluate(kNotice).toString().contains(message), qPrintable(host->evaluate(kNotice).toString()));
        QVERIFY(!host->next(QStringLiteral("document.loaded"), 300));
    }
};

// Q_OBJECT is used in a .cpp file, so the generated moc code has to be included after the class.
KORVEL_WEB_TEST_MAIN(TestPdfPage)
#include "tst_pdf_page.moc"
