// The book reader page in QtWebEngine: it opens EPUB files from its site, reports its table
// of contents and position, turns pages and jumps, makes and paints highlights, follows
// the reading settings, keeps book scripts from running, and explains files it cannot open.
#include "page_host.h"
#include "page_scripts.h"
#include "screens/read/reader_channel.h"
#include "reader_fixtures.h"
#include "screens/read/models/webview_event.h"
#include "web_test_main.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace ReadEvents;
using namespace PageScripts;

namespace {

// The tests compare these titles and the order of sections literally. Chapter two is the only one
// with sections, so one book covers both plain and nested entries in the table of contents.
QList<ReaderFixtures::Chapter> nestedChapters()
{
    return {{QStringLiteral("Chapter one"), {}, 14},
            {QStringLiteral("Chapter two"), {QStringLiteral("Part A"), QStringLiteral("Part B")}, 10},
            {QStringLiteral("Chapter three"), {}, 14}};
}

// Builds an open message with defaults that several tests count on: size 16 and the light theme
// are what the settings test reads back first. path is a local file path, which openBook() later
// replaces by a URL. Without a position the book opens at its start.
BookOpenEvent openEvent(const QString &path, std::optional<QString> position = std::nullopt,
                        QStringList highlights = {}, bool desktop = true)
{
    BookOpenEvent event;
    event.filePath = path;
    event.position = std::move(position);
    event.highlightColor = QStringLiteral("#ffeb3bff");
    event.settings = ReadingSettings{QStringLiteral("Literata"), 16.0, QStringLiteral("light")};
    event.desktop = desktop;
    event.highlights = std::move(highlights);
    return event;
}

} // namespace

// Each test opens pages of its own and shares only the directory and the nested book with the
// others. Tests wait for messages by type, and call clear() before a command when the next message
// must be the answer to it.
class TestEpubPage : public QObject
{
    Q_OBJECT

private:
    // Removed with everything in it when the test object goes. The pages are local to the test
    // functions, so none of them outlives the files it is reading.
    QTemporaryDir m_dir;
    // Path of the book most tests open; set once by initTestCase().
    QString m_nested;

    // The event names the book by its local path; the page gets it from its site.
    std::unique_ptr<PageHost> openBook(BookOpenEvent event)
    {
        // Returns null when the page does not load, which callers check first. Loading must finish
        // before the message is posted, because only then is the channel connected to receive it.
        // The function does not wait for the book itself, so a caller waits for position.updated
        // before touching the text.
        auto host = std::make_unique<PageHost>(ReaderPages::Kind::Book);
        if (!host->load())
            return nullptr;
        event.filePath = host->serve(event.filePath);
        host->post(event.toJson());
        return host;
    }

private slots:
    // Qt Test runs this before the other tests and skips them all if a check fails here, so they
    // can use m_nested without checking it.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_nested = ReaderFixtures::write(m_dir.path(), QStringLiteral("nested.epub"),
                                         ReaderFixtures::epub3(QStringLiteral("Nested"), nestedChapters()));
        QVERIFY(!m_nested.isEmpty());
    }

    // Checks the first two reports of a newly opened book. Each wait picks its own message type
    // and leaves the others, so the test does not depend on which of the two arrives first.
    void opensWithNestedTocAndPosition()
    {
        auto host = openBook(openEvent(m_nested));
        QVERIFY(host);
        const auto toc = host->next(QStringLiteral("toc.loaded"));
        QVERIFY(toc);
        const QJsonArray entries = toc->value(QStringLiteral("toc")).toArray();
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0][QStringLiteral("title")].toString(), QStringLiteral("Chapter one"));
        QCOMPARE(entries[0][QStringLiteral("subitems")].toArray().size(), 0);
        const QJsonArray parts = entries[1][QStringLiteral("subitems")].toArray();
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[1][QStringLiteral("title")].toString(), QStringLiteral("Part B"));
        // Only the end of the link is compared, which leaves the folder in front of it open. Part
        // B is the second section, hence s2.
        QVERIFY(parts[1][QStringLiteral("href")].toString().endsWith(QStringLiteral("chapter2.xhtml#s2")));
        // The application reads the table with its own record reader.
        QVERIFY(TocLoadedEvent::fromJson(*toc));

        const auto position = host->next(QStringLiteral("position.updated"));
        QVERIFY(position);
        const auto event = PositionUpdatedEvent::fromJson(*position);
        QVERIFY(event);
        QVERIFY(event->cfi.startsWith(QStringLiteral("epubcfi(")));
        // A missing title becomes an empty string, so it fails the comparison like a wrong one.
        QCOMPARE(event->title.value_or(QString()), QStringLiteral("Chapter one"));
        QVERIFY(event->currentPage > 0);
        QVERIFY(event->pageTotal >= event->currentPage);
    }

    // Walks through one book by relative turns, a jump and a run to the end, and then opens a
    // second page at the position the jump reported.
    void turnsPagesAndJumps()
    {
        auto host = openBook(openEvent(m_nested));
        QVERIFY(host);
        const auto first = host->next(QStringLiteral("position.updated"));
        QVERIFY(first);
        const QString start = first->value(QStringLiteral("cfi")).toString();

        // Without this, a position reported earlier could be taken for the result of the turn.
        host->clear();
        host->post(PositionUpdateEvent::turn(MoveDirection::next).toJson());
        const auto next = host->next(QStringLiteral("position.updated"));
        QVERIFY(next);
        QVERIFY(next->value(QStringLiteral("cfi")).toString() != start);
        QCOMPARE(next->value(QStringLiteral("currentPage")).toInt(), first->value(QStringLiteral("currentPage")).toInt() + 1);
        // The fraction through the book is where the page shown ends: it grows page by page.
        const double firstFraction = first->value(QStringLiteral("fraction")).toDouble(-1);
        // The default of -1 makes a missing fraction fail the check, where 0 could be confused
        // with a real value.
        QVERIFY2(firstFraction > 0 && firstFraction < 1, qPrintable(QString::number(firstFraction)));
        QVERIFY(next->value(QStringLiteral("fraction")).toDouble() > firstFraction);

        host->clear();
        host->post(PositionUpdateEvent::turn(MoveDirection::previous).toJson());
        const auto back = host->next(QStringLiteral("position.updated"));
        QVERIFY(back);
        QCOMPARE(back->value(QStringLiteral("currentPage")).toInt(), first->value(QStringLiteral("currentPage")).toInt());

        host->clear();
        // The target is named by its path in the archive, including the OEBPS folder.
        host->post(PositionUpdateEvent::to(QStringLiteral("OEBPS/chapter3.xhtml")).toJson());
        const auto jumped = host->next(QStringLiteral("position.updated"));
        QVERIFY(jumped);
        QCOMPARE(jumped->value(QStringLiteral("title")).toString(), QStringLiteral("Chapter three"));

        // The last page of the book is the whole of it.
        QJsonObject last = *jumped;
        // The limit of 40 turns keeps a page that never reaches the end from looping forever. When
        // the loop gives up or no message comes, last still holds the latest position and the
        // comparison below decides.
        for (int turns = 0; turns < 40 && last.value(QStringLiteral("fraction")).toDouble() < 1; ++turns) {
            host->clear();
            host->post(PositionUpdateEvent::turn(MoveDirection::next).toJson());
            const auto moved = host->next(QStringLiteral("position.updated"));
            if (!moved)
                break; // no page after this one
            last = *moved;
        }
        QCOMPARE(last.value(QStringLiteral("fraction")).toDouble(), 1.0);
        QVERIFY(PositionUpdatedEvent::fromJson(last));

        // Reopened at a CFI, the page starts there.
        const QString there = jumped->value(QStringLiteral("cfi")).toString();
        // Uses the position after the jump, not the last page, so that the chapter title tells
        // whether the book really opened there and not at its start.
        auto reopened = openBook(openEvent(m_nested, there));
        QVERIFY(reopened);
        const auto at = reopened->next(QStringLiteral("position.updated"));
        QVERIFY(at);
        QCOMPARE(at->value(QStringLiteral("title")).toString(), QStringLiteral("Chapter three"));
    }

    // Makes a highlight as a user would, then uses the range reported for it to reopen the book.
    // The last part opens the book without it, which shows that the Remove button comes from the
    // highlight and not from any tap on the text.
    void highlightRoundTrip()
    {
        auto host = openBook(openEvent(m_nested));
        QVERIFY(host);
        QVERIFY(host->next(QStringLiteral("position.updated")));
        // "Chapter 1," and " paragraph" are 10 characters each, so a selection of 20 ends exactly
        // after the word, before the paragraph number.
        QCOMPARE(host->evaluate(selectInBook(20)).toString(), QStringLiteral("Chapter 1, paragraph"));
        // The button appears in response to the selection, so the test waits for it before
        // clicking.
        QVERIFY(host->waitUntil(exists(QStringLiteral("highlight-button"))));
        QVERIFY(host->evaluate(clickButton(QStringLiteral("highlight-button"))).toBool());
        const auto added = host->next(QStringLiteral("highlight.added"));
        QVERIFY(added);
        const auto highlight = HighlightAddedEvent::fromJson(*added);
        QVERIFY(highlight);
        QCOMPARE(highlight->text, QStringLiteral("Chapter 1, paragraph"));
        QVERIFY(highlight->cfiRange.startsWith(QStringLiteral("epubcfi(")));

        // Reopened with that highlight, the passage is painted: tapping it offers Remove.
        auto reopened = openBook(openEvent(m_nested, std::nullopt, {highlight->cfiRange}));
        QVERIFY(reopened);
        QVERIFY(reopened->next(QStringLiteral("position.updated")));
        // Tap and press Remove in one step: the button may go again before a later step.
        QVERIFY(reopened->waitUntil(
            QStringLiteral("(%1, %2)").arg(kClickFirstParagraph, clickButton(QStringLiteral("remove-button")))));
        const auto removed = reopened->next(QStringLiteral("highlight.removed"));
        QVERIFY(removed);
        QCOMPARE(removed->value(QStringLiteral("cfiRange")).toString(), highlight->cfiRange);

        // A book opened without it has nothing to remove there.
        auto plain = openBook(openEvent(m_nested));
        QVERIFY(plain);
        QVERIFY(plain->next(QStringLiteral("position.updated")));
        plain->evaluate(kClickFirstParagraph);
        // There is no message to wait for when nothing should happen, so the button simply gets
        // time to appear.
        QTest::qWait(300);
        QVERIFY(!plain->evaluate(exists(QStringLiteral("remove-button"))).toBool());
    }

    // Reads computed styles from the book's document instead of the reader's own state, so it
    // checks what is really applied to the text.
    void settingsChangeTheTextAndItsLayout()
    {
        auto host = openBook(openEvent(m_nested));
        QVERIFY(host);
        QVERIFY(host->next(QStringLiteral("position.updated")));
        // The script is an expression, so it can be evaluated alone or built into a comparison for
        // waitUntil() as below.
        const QString fontSize = inBook(QStringLiteral("return getComputedStyle(doc.querySelector('p')).fontSize;"));
        QCOMPARE(host->evaluate(fontSize).toString(), QStringLiteral("16px"));
        const QString background = inBook(QStringLiteral("return getComputedStyle(doc.documentElement).backgroundColor;"));
        QCOMPARE(host->evaluate(background).toString(), QStringLiteral("rgb(255, 255, 255)"));

        host->post(SettingsUpdatedEvent{{}, {QStringLiteral("Literata"), 24.0, QStringLiteral("dark")}}.toJson());
        // A posted setting takes effect some time later. The font size shows that it has arrived,
        // and the other values are read after that.
        QVERIFY(host->waitUntil(QStringLiteral("%1 === '24px'").arg(fontSize)));
        QCOMPARE(host->evaluate(background).toString(), QStringLiteral("rgb(18, 18, 18)"));
        // The book's own face stays by default.
        host->evaluate(inBook(QStringLiteral("doc.body.style.fontFamily = '\"Book Face\"'; return true;")));
        const QString face = inBook(QStringLiteral("return getComputedStyle(doc.querySelector('p')).fontFamily;"));
        QCOMPARE(host->evaluate(face).toString(), QStringLiteral("\"Book Face\""));

        // A face, line spacing, margins and one column, applied to the open book.
        host->post(SettingsUpdatedEvent{{}, {QStringLiteral("sans-serif"), 20.0, QStringLiteral("light")},
                                        {2.0, QStringLiteral("wide"), 1}}
                       .toJson());
        QVERIFY(host->waitUntil(QStringLiteral("%1 === '20px'").arg(fontSize)));
        QCOMPARE(host->evaluate(face).toString(), QStringLiteral("sans-serif"));
        const QString lineHeight = inBook(QStringLiteral("return getComputedStyle(doc.querySelector('p')).lineHeight;"));
        // Line spacing is a multiple of the font size: 2.0 times 20px gives 40px.
        QCOMPARE(host->evaluate(lineHeight).toString(), QStringLiteral("40px"));
        const QString paginator =
            QStringLiteral("(() => { const r = document.querySelector('foliate-view').renderer;"
                           " return r.getAttribute('max-column-count') + ' ' + r.getAttribute('gap'); })()");
        // The first value is the single column asked for, the second the gap that the wide margins
        // give.
        QCOMPARE(host->evaluate(paginator).toString(), QStringLiteral("1 12%"));
    }

    // Supplies the rows for the test below, which runs once for each.
    void keysTurnPagesOnlyOnTheDesktop_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::newRow("desktop") << true;
        QTest::newRow("not desktop") << false;
    }

    void keysTurnPagesOnlyOnTheDesktop()
    {
        QFETCH(bool, desktop);
        auto host = openBook(openEvent(m_nested, std::nullopt, {}, desktop));
        QVERIFY(host);
        QVERIFY(host->next(QStringLiteral("position.updated")));
        // Lets late position reports from opening arrive before they are cleared. One that came
        // afterwards would look like a page turn and fail the row where none may happen.
        QTest::qWait(300);
        host->clear();
        // The key goes to the window, which passes it to the item with focus, so the web view must
        // have it first.
        host->webView()->forceActiveFocus();
        QTest::keyClick(host->window(), Qt::Key_PageDown);
        // A turn that should come gets ten seconds. The other row always waits its full time, so
        // it is kept short.
        QCOMPARE(bool(host->next(QStringLiteral("position.updated"), desktop ? 10000 : 1500)), desktop);
    }

    // The fixture tries four ways of changing the reader page's title, so an unchanged title shows
    // that none of them ran.
    void scriptsInsideABookNeverRun()
    {
        const QString path = ReaderFixtures::write(m_dir.path(), QStringLiteral("scripted.epub"),
                                                   ReaderFixtures::epubWithScripts());
        auto host = openBook(openEvent(path));
        QVERIFY(host);
        QVERIFY(host->next(QStringLiteral("position.updated")));
        // The chapter is shown (its text is there) and had every chance to run.
        QVERIFY(host->waitUntil(inBook(QStringLiteral("return doc.body.innerText.includes('paragraph 1');"))));
        // The link may have been removed or may still be there without effect. The optional call
        // accepts both, and the title check covers the second.
        host->evaluate(inBook(QStringLiteral("doc.getElementById('jslink')?.click(); return true;")));
        QTest::qWait(500);
        QCOMPARE(host->evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("Book"));
        // Beyond not running, the script elements and error handlers must be gone from the shown
        // document.
        QCOMPARE(host->evaluate(inBook(QStringLiteral("return doc.querySelectorAll('script, [onerror]').length;"))).toInt(), 0);
    }

    // Each row gives the content of a file and a part of the notice expected for it. Comparing
    // only a part leaves the rest of the wording free to change.
    void filesThatCannotBeOpenedShowAMessage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("corrupt") << QByteArray("PK\x03\x04 this is not really a zip archive", 40)
                                 << QStringLiteral("damaged");
        // A valid PDF saved under an .epub name, so the content and not the name has to give it
        // away.
        QTest::newRow("wrong type") << ReaderFixtures::pdfWithoutOutline(1) << QStringLiteral("not an EPUB");
        QTest::newRow("DRM") << ReaderFixtures::drmEpub() << QStringLiteral("DRM");
        // Empty bytes tell the test to write no file and to use a path that does not exist.
        QTest::newRow("missing") << QByteArray() << QStringLiteral("could not");
    }

    void filesThatCannotBeOpenedShowAMessage()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString path = bytes.isEmpty()
                               ? m_dir.filePath(QStringLiteral("nowhere.epub"))
                               : ReaderFixtures::write(m_dir.path(), QStringLiteral("bad.epub"), bytes);
        auto host = openBook(openEvent(path));
        QVERIFY(host);
        // The script gives an empty string while the notice is hidden, so this waits until it is
        // shown with some text.
        QVERIFY(host->waitUntil(QStringLiteral("%1 !== ''").arg(kNotice)));
        QVERIFY2(host->evaluate(kNotice).toString().contains(message), qPrintable(host->evaluate(kNotice).toString()));
        // No book was opened, so no position may be reported either.
        QVERIFY(!host->next(QStringLiteral("position.updated"), 300));
    }

    // Sends an unknown type, an object without a type, an array and broken JSON, and then a proper
    // open message to the same page. The book must still open and no notice may show. openBook()
    // is not used because these messages have to come before the book.
    void messagesThePageDoesNotUnderstandAreIgnored()
    {
        auto host = std::make_unique<PageHost>(ReaderPages::Kind::Book);
        QVERIFY(host->load());
        host->post(OrderedJson::object({{QStringLiteral("type"), "no.such.message"}}));
        host->post(OrderedJson::object({{QStringLiteral("kind"), "book.open"}}));
        host->post(OrderedJson::array({OrderedJson("book.open")}));
        // post() takes a JSON value and so cannot send broken text; emitting the endpoint's signal
        // puts the raw string on the channel.
        emit host->channel()->endpoint()->message(QStringLiteral("{not json"));
        host->post(openEvent(host->serve(m_nested)).toJson());
        QVERIFY(host->next(QStringLiteral("position.updated")));
        QVERIFY(host->evaluate(kNotice).toString().isEmpty());
    }
};

// The moc output is included after this because the Q_OBJECT class is defined in a .cpp and not in
// a header.
KORVEL_WEB_TEST_MAIN(TestEpubPage)
#include "tst_epub_page.moc"
