// Books and documents as other tools make them open in the reader pages: EPUB 3 and EPUB 2
// from pandoc, the demo library's EPUB and PDF, a hand-made EPUB 2, fixed-layout and
// right-to-left books, PDFs without an outline and scanned PDFs without a text layer.
#include "page_host.h"
#include "page_scripts.h"
#include "reader_fixtures.h"
#include "screens/document/models/webview_event.h"
#include "screens/read/models/webview_event.h"
#include "web_test_main.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

// Runs ready-made books and documents through the reader pages, one table row per file. For each
// row the bytes are written to the temporary directory, served by a fresh `PageHost` and opened by
// posting an event. The test then checks the reported contents and position against the row's
// columns. The `_data` slots build the fixtures, and Qt Test calls each one before the test of the
// same name.
class TestReaderRealFiles : public QObject
{
    Q_OBJECT

private:
    // Serves both as the directory handed to the pandoc fixtures and as the place the served files
    // are written to.
    QTemporaryDir m_dir;

private slots:
    void books_data()
    {
        // The names and types here must match the QFETCH calls in `books()`, and each row streams
        // its values in this column order.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("tocEntries"); // top-level entries at least (pandoc EPUB 2 adds a title page)
        const QString dir = m_dir.path();
        QTest::newRow("pandoc EPUB 3") << ReaderFixtures::pandocEpub(dir, QStringLiteral("epub3")) << 3;
        QTest::newRow("pandoc EPUB 2") << ReaderFixtures::pandocEpub(dir, QStringLiteral("epub2")) << 3;
        QTest::newRow("demo library EPUB 3") << ReaderFixtures::demoEpub() << 1;
        QTest::newRow("EPUB 2 with toc.ncx only")
            << ReaderFixtures::epub2(QStringLiteral("Old"), {{QStringLiteral("First"), {QStringLiteral("Inner")}, 10},
                                                            {QStringLiteral("Second"), {}, 10}})
            << 2;
        QTest::newRow("fixed layout") << ReaderFixtures::fixedLayoutEpub() << 2;
        QTest::newRow("right to left") << ReaderFixtures::rightToLeftEpub() << 2;
    }

    void books()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, tocEntries);
        // A fixture that could not be built arrives as empty bytes. Stopping here reports that
        // cause instead of a failure to open the book.
        QVERIFY2(!bytes.isEmpty(), "the fixture could not be made");
        const QString path = ReaderFixtures::write(m_dir.path(), QStringLiteral("book.epub"), bytes);
        PageHost host(ReaderPages::Kind::Book);
        QVERIFY(host.load());
        ReadEvents::BookOpenEvent open;
        open.filePath = host.serve(path);
        open.highlightColor = QStringLiteral("#ffeb3bff");
        open.desktop = true;
        host.post(open.toJson());

        const auto toc = host.next(QStringLiteral("toc.loaded"));
        QVERIFY(toc);
        const auto items = ReadEvents::TocLoadedEvent::fromJson(*toc);
        QVERIFY(items);
        // The column is a lower bound and never drops below 1: a row with 3 passes with 3 or 4
        // entries, and even a row with 0 would need one.
        QVERIFY(int(items->toc.size()) >= std::max(tocEntries, 1));
        // Has to be taken before turning, both as the place to compare with and so that the later
        // `next()` returns the position after the turn.
        const auto first = host.next(QStringLiteral("position.updated"));
        QVERIFY(first);
        const auto position = ReadEvents::PositionUpdatedEvent::fromJson(*first);
        QVERIFY(position);
        QVERIFY(position->cfi.startsWith(QStringLiteral("epubcfi(")));
        QVERIFY(host.evaluate(PageScripts::kNotice).toString().isEmpty());

        // Turning on reaches another place of the book.
        host.post(ReadEvents::PositionUpdateEvent::turn(MoveDirection::next).toJson());
        const auto moved = host.next(QStringLiteral("position.updated"));
        QVERIFY(moved);
        QVERIFY(moved->value(QStringLiteral("cfi")).toString() != position->cfi);
    }

    void documents_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("outline");
        QTest::addColumn<bool>("textLayer");
        // The page count -1 means that the number of pages is not checked for this row.
        QTest::newRow("demo library PDF with outline") << ReaderFixtures::pdfWithOutline() << -1 << true << true;
        QTest::newRow("PDF without outline") << ReaderFixtures::pdfWithoutOutline(3) << 3 << false << true;
        QTest::newRow("scanned PDF") << ReaderFixtures::scannedPdf(4) << 4 << false << false;
    }

    void documents()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, pages);
        QFETCH(bool, outline);
        QFETCH(bool, textLayer);
        const QString path = ReaderFixtures::write(m_dir.path(), QStringLiteral("document.pdf"), bytes);
        PageHost host(ReaderPages::Kind::Document);
        QVERIFY(host.load());
        DocumentEvents::DocumentOpenEvent open;
        open.filePath = host.serve(path);
        open.highlightColor = QStringLiteral("#ffeb3bff");
        open.fitToPage = FitToPage::width;
        host.post(open.toJson());

        const auto loaded = host.next(QStringLiteral("document.loaded"));
        QVERIFY(loaded);
        const auto document = DocumentEvents::DocumentLoadedEvent::fromJson(*loaded);
        QVERIFY(document);
        if (pages > 0)
            QCOMPARE(document->numOfPages, pages);
        // Compared both ways: an outline reported for a file without one fails just as a lost
        // outline does.
        QCOMPARE(!document->toc.empty(), outline);
        // The event sets no page here, so the document has to open at its first one.
        QCOMPARE(host.next(QStringLiteral("position.updated"))->value(QStringLiteral("pageNumber")).toInt(), 1);
        // A scanned file never gets text spans, so there is nothing to wait for in that row.
        // Waiting for a rendered page first gives a count of 0 its meaning.
        QVERIFY(host.waitUntil(QStringLiteral("!!document.querySelector('.page.rendered canvas')")));
        const QString spans = QStringLiteral("document.querySelectorAll('.page[data-page-number=\"1\"] .textLayer span').length");
        // With 4 scanned pages the span count must be exactly 0, while the other rows need at
        // least one span on page 1.
        QCOMPARE(host.evaluate(spans).toInt() > 0, textLayer);
    }
};

// The macro defines `main`, so this test class needs an executable of its own.
KORVEL_WEB_TEST_MAIN(TestReaderRealFiles)
#include "tst_reader_real_files.moc"
