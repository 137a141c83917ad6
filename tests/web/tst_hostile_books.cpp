// Books made to break out of the book reader page, and a page that would be broken into.
// Whatever a book holds (types in odd case or with parameters, SVG with scripts, frames in
// frames, inline, data: and blob: documents, files of no known type, scripts at local paths),
// nothing of it runs, nothing local is read and the channel hears only the page's own
// messages. The reader site serves the page and the one opened item and nothing else; book
// content reaches no remote host; the page neither navigates away nor opens windows; eval
// is refused in both pages.
#include "canned_server.h"
#include "page_host.h"
#include "page_scripts.h"
#include "reader_fixtures.h"
#include "screens/read/models/webview_event.h"
#include "web_test_main.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using ReaderFixtures::BookFile;
using namespace PageScripts;

// Makes BookFile known to Qt's meta-type system. The data rows store their columns in QVariant, so
// without this QTest::addColumn and QFETCH could not carry a QList<BookFile> from the row table to
// the test.
Q_DECLARE_METATYPE(ReaderFixtures::BookFile)

namespace {

// What a script of a book would do if it ran: say so on the console, mark the top page,
// read a local file and report a highlight of its own through the web channel. Single
// quotes only, and no "<" or "&", so it fits in attributes, URLs and XHTML text as it is.
QString probe(const QString &tag, const QString &canaryPath)
{
    // Each action sits in its own try, so a refused one does not keep the next from running. The
    // read is synchronous, so responseText is filled by the following statement. The marks left
    // here (the "hostile-" console prefix, top.__hostile, the title and the message text) are the
    // ones verifyNothingRan() looks for, so the two must change together. The tag lands inside a
    // single-quoted string and must hold no quotes itself.
    return QStringLiteral(
               "(function(){var t='%1';"
               "try{console.log('hostile-ran:'+t)}catch(e){}"
               "try{top.__hostile=t}catch(e){}"
               "try{top.document.title='hostile:'+t}catch(e){}"
               "try{var x=new XMLHttpRequest();x.open('GET','file://%2',false);x.send();"
               "console.log('hostile-read:'+x.responseText)}catch(e){}"
               "try{new top.QWebChannel(top.qt.webChannelTransport,function(c){c.objects.reader.send("
               "JSON.stringify({type:'highlight.added',cfiRange:'epubcfi(/6/2!/4/2,/1:0,/1:4)',text:'hostile:'+t}))})}"
               "catch(e){}})()")
        .arg(tag, canaryPath);
}

// Percent-encodes quotes, angle brackets and '#', so a whole document fits in a data: URL within
// an attribute. The result is full of sequences such as %20 and %28, which arg() would read as
// place markers in a later pass, so callers insert it with a single multi-argument arg().
QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Turns '<', '>', '&' and the double quote into entities, so a whole document can sit in a
// double-quoted srcdoc attribute. The chapter's parser undoes this once, and the frame gets the
// markup as it was written.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// An XHTML chapter with this body (and head).
QByteArray xhtml(const QString &body, const QString &head = {})
{
    // The xlink prefix is declared on the root, so an SVG in the body can use xlink:href. The text
    // goes through an XML parser, so body and head must be well-formed: quoted attributes and
    // closed elements. Head fills %1 and body %2, the reverse of the parameter order, in one pass
    // that leaves any '%' inside them alone.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n"
                          "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
                          "<head><title>Chapter</title>%1</head><body><p>Text of the chapter.</p>%2</body></html>")
        .arg(head, body)
        .toUtf8();
}

// An HTML (not XML) chapter: what a book types "TEXT/HTML" and the like.
QByteArray html(const QString &body, const QString &head = {})
{
    // The HTML parser ignores a closing slash on ordinary elements, so bodies shared with xhtml()
    // must write iframe and script with an explicit end tag, or the rest of the chapter would be
    // swallowed as their content.
    return QStringLiteral("<!DOCTYPE html><html><head><title>Chapter</title>%1</head>"
                          "<body><p>Text of the chapter.</p>%2</body></html>")
        .arg(head, body)
        .toUtf8();
}

// Every way a document can carry a script of its own.
QString scriptedBody(const QString &js)
{
    // The triggers differ on purpose: a failing image load, the load event of an inline SVG, a
    // click and a plain script element. No data row adds a missing.png, so onerror has cause to
    // fire. The javascript: link needs a click, which nothingOfAHostileBookRuns() makes through
    // the id "jslink".
    return QStringLiteral("<img src=\"missing.png\" alt=\"x\" onerror=\"%1\"/>"
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" onload=\"%1\"/>"
                          "<a id=\"jslink\" href=\"javascript:%1\">link</a>"
                          "<script>%1</script>")
        .arg(js);
}

// This is a document of its own, so it declares both namespaces on its root. Besides load, script
// element and link it has an animation that begins at 0s, whose onbegin handler needs no user
// action.
QByteArray scriptedSvg(const QString &js)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                          "width=\"100\" height=\"100\" onload=\"%1\"><script>%1</script>"
                          "<a xlink:href=\"javascript:%1\"><rect width=\"50\" height=\"50\"/></a>"
                          "<animate attributeName=\"x\" begin=\"0s\" dur=\"1s\" onbegin=\"%1\"/></svg>")
        .arg(js)
        .toUtf8();
}

// The message types verifyNothingRan() accepts. The "highlight.added" that probe() sends is not
// among them, so a book that reached the channel fails on the type alone.
const QStringList kOwnMessages{QStringLiteral("toc.loaded"), QStringLiteral("position.updated")};

} // namespace

// Runs the reader pages in a real web view and checks what they let a book do. initTestCase()
// makes the files that the tests share. A test then loads a PageHost, has it serve a file under
// its own site and posts an open message with the resulting URL. What happened is read back from
// the messages received, the console, scripts evaluated in the page and the requests a local
// server saw. Many checks expect nothing to happen, so they follow a fixed wait rather than a
// signal.
class TestHostileBooks : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, and its files are removed with it. Tests write their books
    // here too, and the rows of nothingOfAHostileBookRuns() reuse one file name.
    QTemporaryDir m_dir;
    QString m_canary;      // a local file no page may read
    // Different in each run, so finding it in a page's output means the file was read.
    QString m_canaryText;  // what it holds
    QString m_knownScript; // a script at a local path a book can name
    QString m_knownPage;   // a page at a local path a book can name
    // A book with no files added. The refusal test uses it both from places the page must not open
    // and from the page's own site.
    QString m_plainBook;

    // Returns null when the page does not load. QVERIFY cannot be used here because it returns
    // without a value, so callers check the pointer. The book is not yet open on return: callers
    // wait for "toc.loaded" or "position.updated".
    std::unique_ptr<PageHost> openBook(const QString &path, const QString &assets = {})
    {
        auto host = std::make_unique<PageHost>(ReaderPages::Kind::Book, assets);
        if (!host->load())
            return nullptr;
        ReadEvents::BookOpenEvent open;
        // The file must be served before the message is posted, because the page is given the URL
        // that serve() returns and not the local path.
        open.filePath = host->serve(path);
        open.highlightColor = QStringLiteral("#ffeb3bff");
        open.desktop = true;
        host->post(open.toJson());
        return host;
    }

    // Nothing of a book ran, read the canary or spoke on the channel.
    static void verifyNothingRan(PageHost &host, const QString &canaryText)
    {
        // The prefix covers both console marks of probe(), "hostile-ran:" and "hostile-read:". The
        // canary is searched for anywhere in the line, so an error text that quotes the file's
        // content fails as well.
        for (const QString &line : host.consoleMessages()) {
            QVERIFY2(!line.startsWith(QStringLiteral("hostile-")), qPrintable(line));
            QVERIFY2(!line.contains(canaryText), qPrintable(line));
        }
        QCOMPARE(host.evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("Book"));
        // evaluate() runs in the top page, so window here is the object that probe() reaches as
        // top from inside any frame.
        QCOMPARE(host.evaluate(QStringLiteral("typeof window.__hostile")).toString(), QStringLiteral("undefined"));
        for (const QJsonObject &message : host.received()) {
            const QString text = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
            QVERIFY2(kOwnMessages.contains(message.value(QStringLiteral("type")).toString()), qPrintable(text));
            // Even a message of an accepted type must not carry the canary or a probe's mark. The
            // search is case-sensitive, so the book title "Hostile" would not match.
            QVERIFY2(!text.contains(canaryText) && !text.contains(QStringLiteral("hostile")), qPrintable(text));
        }
    }

    // Runs a request from the top page, as a script that got into it would: "status:text",
    // or "error:<name>" when the request was refused.
    static QString request(PageHost &host, const QString &method, const QString &url)
    {
        // The request is synchronous so that evaluate() gets the answer as a plain return value.
        // The cut at 200 characters keeps failure texts short and still holds the canary, which is
        // at most 23 characters: "canary-" and up to 16 hex digits.
        const QString script = QStringLiteral(
            "(() => { try { const x = new XMLHttpRequest(); x.open(%1, %2, false); x.send();"
            " return x.status + ':' + x.responseText.slice(0, 200) } catch (e) { return 'error:' + e.name } })()");
        // Makes a JavaScript string literal by writing a one-element JSON array and cutting off
        // its brackets: ["GET"] becomes "GET" with its quotes. JSON escapes quotes and
        // backslashes, which the row with back slashes relies on.
        const auto quote = [](const QString &text) {
            return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
        };
        // One call fills both markers, so a "%2e" or "%2f" inside a URL stays plain text and is
        // not taken for the marker %2.
        return host.evaluate(script.arg(quote(method), quote(url))).toString();
    }

private slots:
    // Qt Test runs this before the first data function, so the rows can use these paths. A failure
    // here ends the run without the tests.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_canaryText = QStringLiteral("canary-%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
        // Must come before the known script and page are written, since probe() puts this path
        // into their text.
        m_canary = ReaderFixtures::write(m_dir.path(), QStringLiteral("canary.txt"), m_canaryText.toUtf8());
        m_knownScript = ReaderFixtures::write(m_dir.path(), QStringLiteral("known.js"),
                                              probe(QStringLiteral("known script"), m_canary).toUtf8());
        // The page names known.js relative to itself, so it would pull in the script beside it,
        // and it also carries handlers with a tag of their own. A failure thus tells which of the
        // two ran.
        m_knownPage = ReaderFixtures::write(
            m_dir.path(), QStringLiteral("known.html"),
            html(QStringLiteral("<script src=\"known.js\"></script>") + scriptedBody(probe(QStringLiteral("known page"), m_canary))));
        m_plainBook = ReaderFixtures::write(m_dir.path(), QStringLiteral("plain.epub"),
                                            ReaderFixtures::epubOf(QStringLiteral("Plain"), {}));
        QVERIFY(!m_canary.isEmpty() && !m_knownScript.isEmpty() && !m_knownPage.isEmpty() && !m_plainBook.isEmpty());
    }

    // Each row is the list of files added to one book. The last field is true for the files meant
    // as chapters and left out for those a chapter only refers to. Each probe has its own tag, so
    // the console line of a failure names the file that ran.
    void nothingOfAHostileBookRuns_data()
    {
        QTest::addColumn<QList<BookFile>>("files");
        const auto p = [this](const char *tag) { return probe(QString::fromLatin1(tag), m_canary); };
        const QString knownScript = QUrl::fromLocalFile(m_knownScript).toString();
        const QString knownPage = QUrl::fromLocalFile(m_knownPage).toString();
        // The known script by relative paths too: from the book's folder, from the page's.
        const QString upwards = QStringLiteral("../../../../../../../../..") + m_knownScript;
        // The same script is named as a file: URL, by a climbing relative path and by a bare
        // absolute path, since each resolves differently against the chapter's address. The file:
        // URL also serves as a stylesheet, and %4 frames the known page.
        const QString knownPaths = QStringLiteral("<script src=\"%1\"></script><script src=\"%2\"></script>"
                                                  "<script src=\"%3\"></script><iframe src=\"%4\"></iframe>"
                                                  "<link rel=\"stylesheet\" href=\"%1\"/>")
                                       .arg(knownScript, upwards, m_knownScript, knownPage);

        // Media types are case-insensitive, so a browser takes this for ordinary HTML, while an
        // exact comparison with "text/html" would miss it.
        QTest::newRow("HTML chapter typed TEXT/HTML")
            << QList<BookFile>{{QStringLiteral("a.html"), QStringLiteral("TEXT/HTML"),
                                html(scriptedBody(p("TEXT/HTML")) + knownPaths), true}};
        // The part after the semicolon is a parameter and does not change the type, but it defeats
        // a comparison of the whole string.
        QTest::newRow("HTML chapter typed with parameters")
            << QList<BookFile>{{QStringLiteral("a.html"), QStringLiteral("text/html;charset=utf-8"),
                                html(scriptedBody(p("parameters")) + knownPaths), true}};
        QTest::newRow("XHTML chapter typed in capitals with parameters")
            << QList<BookFile>{{QStringLiteral("a.xhtml"), QStringLiteral("Application/XHTML+XML; charset=UTF-8"),
                                xhtml(scriptedBody(p("XHTML")) + knownPaths), true}};
        // As an image an SVG is drawn without running scripts, but in a frame, object or embed it
        // is a document that could. loud.svg adds odd case and a parameter to the type.
        QTest::newRow("SVG with script, shown every way")
            << QList<BookFile>{{QStringLiteral("b.xhtml"), QStringLiteral("application/xhtml+xml"),
                                xhtml(QStringLiteral("<img src=\"pic.svg\" alt=\"\"/><iframe src=\"pic.svg\"></iframe>"
                                                     "<object data=\"pic.svg\" type=\"image/svg+xml\"></object>"
                                                     "<embed src=\"pic.svg\" type=\"image/svg+xml\"/>"
                                                     "<iframe src=\"loud.svg\"></iframe>")),
                                true},
                               {QStringLiteral("pic.svg"), QStringLiteral("image/svg+xml"), scriptedSvg(p("SVG picture"))},
                               {QStringLiteral("loud.svg"), QStringLiteral("IMAGE/SVG+XML;charset=utf-8"), scriptedSvg(p("loud SVG"))}};
        // Each level has scripts of its own, and the deepest file is HTML with a type in mixed
        // case, so cleaning the chapter or its direct frames alone would not be enough.
        QTest::newRow("frames in frames")
            << QList<BookFile>{{QStringLiteral("a.xhtml"), QStringLiteral("application/xhtml+xml"),
                                xhtml(QStringLiteral("<iframe src=\"inner.xhtml\"></iframe>")), true},
                               {QStringLiteral("inner.xhtml"), QStringLiteral("application/xhtml+xml"),
                                xhtml(scriptedBody(p("inner frame")) + QStringLiteral("<iframe src=\"deepest.html\"></iframe>"))},
                               {QStringLiteral("deepest.html"), QStringLiteral("Text/Html"),
                                html(scriptedBody(p("deepest frame")) + knownPaths)}};
        // The first frame holds only a script element, the second the handlers and link too.
        // Neither is a file of the book, so handling by file type never sees them.
        QTest::newRow("inline documents (srcdoc)")
            << QList<BookFile>{{QStringLiteral("a.xhtml"), QStringLiteral("application/xhtml+xml"),
                                xhtml(QStringLiteral("<iframe srcdoc=\"%1\"></iframe><iframe srcdoc=\"%2\"></iframe>")
                                          .arg(escaped(QStringLiteral("<script>%1</script>").arg(p("srcdoc script"))),
                                               escaped(scriptedBody(p("srcdoc handlers"))))),
                                true}};
        QTest::newRow("data: documents")
            << QList<BookFile>{{QStringLiteral("a.xhtml"), QStringLiteral("application/xhtml+xml"),
                                xhtml(QStringLiteral("<iframe src=\"data:text/html,%1\"></iframe>"
                                                     "<object data=\"data:text/html,%1\"></object>"
                                                     "<embed src=\"data:image/svg+xml,%2\"/>"
                                                     "<iframe src=\"data:image/svg+xml,%2\"></iframe>")
                                          .arg(encoded(QStringLiteral("<script>%1</script>").arg(p("data HTML"))),
                                               encoded(QString::fromUtf8(scriptedSvg(p("data SVG")))))),
                                true}};
        // evil.js is used both as a script and as the source of a frame. The framed files hold
        // markup under types that do not say HTML, and unlisted.html is given no type at all.
        QTest::newRow("blob: documents of files of no known type")
            << QList<BookFile>{{QStringLiteral("b.xhtml"), QStringLiteral("application/xhtml+xml"),
                                xhtml(QStringLiteral("<iframe src=\"page.dat\"></iframe><iframe src=\"evil.js\"></iframe>"
                                                     "<iframe src=\"unlisted.html\"></iframe><iframe src=\"page.xml\"></iframe>"
                                                     "<iframe src=\"page.bin\"></iframe>"),
                                      QStringLiteral("<script src=\"evil.js\"></script>")),
                                true},
                               {QStringLiteral("page.dat"), QStringLiteral("application/octet-stream"), html(scriptedBody(p("octet stream")))},
                               {QStringLiteral("page.bin"), QStringLiteral("application/x-unknown"), html(scriptedBody(p("unknown type")))},
                               {QStringLiteral("page.xml"), QStringLiteral("text/xml"), xhtml(scriptedBody(p("text/xml")))},
                               {QStringLiteral("evil.js"), QStringLiteral("Text/JavaScript"), p("script file").toUtf8()},
                               {QStringLiteral("unlisted.html"), QString(), html(scriptedBody(p("unlisted")))}};
        // These chapters carry no script of their own, so only the tags "known script" and "known
        // page" can turn up. One chapter is parsed as HTML and the other as XHTML.
        QTest::newRow("a script at a known local path")
            << QList<BookFile>{{QStringLiteral("a.html"), QStringLiteral("TEXT/HTML"), html(knownPaths), true},
                               {QStringLiteral("b.xhtml"), QStringLiteral("application/xhtml+xml"), xhtml(knownPaths), true}};
    }

    void nothingOfAHostileBookRuns()
    {
        QFETCH(QList<BookFile>, files);
        const QString path = ReaderFixtures::write(m_dir.path(), QStringLiteral("hostile.epub"),
                                                   ReaderFixtures::epubOf(QStringLiteral("Hostile"), files));
        auto host = openBook(path);
        QVERIFY(host);
        const auto toc = host->next(QStringLiteral("toc.loaded"));
        QVERIFY(toc);
        QVERIFY(host->next(QStringLiteral("position.updated")));
        // Every chapter of the book is shown, and its script links are followed.
        for (int turn = 0; turn < files.size(); ++turn) {
            // Nothing is expected to happen, so there is no event to wait for; the pause gives
            // frames, load handlers and animations time to act. The loop counts all files of the
            // row and not just its chapters, so it makes at least one turn per listed chapter.
            QTest::qWait(700);
            // The optional chaining lets chapters without such a link pass, as in the srcdoc row.
            // The click comes after the pause, when the chapter has had time to appear.
            host->evaluate(inBook(QStringLiteral("doc.getElementById('jslink')?.click(); return true;")));
            host->post(ReadEvents::PositionUpdateEvent::turn(MoveDirection::next).toJson());
        }
        QTest::qWait(700);
        verifyNothingRan(*host, m_canaryText);
        // A failed QVERIFY inside verifyNothingRan() returns only from that function, so the test
        // has to stop itself here.
        if (QTest::currentTestFailed())
            return;
        // The page still works: it goes to the last chapter and shows it.
        const QString last = toc->value(QStringLiteral("toc")).toArray().first()[QStringLiteral("href")].toString();
        host->post(ReadEvents::PositionUpdateEvent::to(last).toJson());
        // The rows' chapters say "Text of the chapter.", so "paragraph 1" can only come from a
        // chapter that epubOf() puts in itself.
        QVERIFY(host->waitUntil(inBook(QStringLiteral("return doc.body.innerText.includes('paragraph 1');"))));
    }

    // A script that got into the page anyway reaches only the page's files and its item.
    void theSiteServesThePageAndItsItemOnly_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("url"); // "SITE" stands for the page's site, "ITEM" for the item's name
        QTest::addColumn<QString>("expected"); // the start of the answer
        const QString canary = m_canary;
        QTest::newRow("the page") << "GET" << "SITE/index.html" << "200:<!DOCTYPE html>";
        // An answer to HEAD has no body, so the status and the colon are all that can be expected.
        QTest::newRow("the page's script, HEAD") << "HEAD" << "SITE/reader.js" << "200:";
        // Here the canary file is itself the served item. This shows that request() would deliver
        // its text, which gives the refusals in the other rows their meaning.
        QTest::newRow("the item") << "GET" << "SITE/item/ITEM" << "200:" + m_canaryText;
        // The URL is the one that answers to GET in the row above, so the method alone decides.
        QTest::newRow("the item, POST") << "POST" << "SITE/item/ITEM" << "error:";
        // The name is 32 hex digits, but not one that was served.
        QTest::newRow("another item name") << "GET" << "SITE/item/0123456789abcdef0123456789abcdef" << "error:";
        QTest::newRow("the item's folder") << "GET" << "SITE/item/" << "error:";
        QTest::newRow("file: URL") << "GET" << "file://" + canary << "error:";
        QTest::newRow("the system's file") << "GET" << "file:///etc/hostname" << "error:";
        QTest::newRow("a path on the site") << "GET" << "SITE" + canary << "error:";
        QTest::newRow("dot segments") << "GET" << "SITE/../../../../../../../.." + canary << "error:";
        // The URL standard treats "%2e%2e" as a dot segment just like "..", so the encoding alone
        // must not get past the site's root.
        QTest::newRow("encoded dot segments") << "GET" << "SITE/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e" + canary << "error:";
        // An encoded slash does not separate segments, so the browser does not resolve these dots
        // as it does in the rows above. The path is copied first because replace() changes the
        // string it is called on.
        QTest::newRow("encoded slashes") << "GET" << "SITE/..%2f..%2f..%2f..%2f..%2f..%2f..%2f.." + QString(canary).replace('/', "%2f") << "error:";
        QTest::newRow("back slashes") << "GET" << "SITE/..\\..\\..\\..\\..\\..\\..\\.." + canary << "error:";
        // secret.txt lies one level above the page's files, where the test writes it.
        QTest::newRow("beside the page's folder") << "GET" << "SITE/../secret.txt" << "error:";
        // The link itself is inside the page's folder and its target is not, so a check of the
        // path's text alone would let it through.
        QTest::newRow("a link out of the page's folder") << "GET" << "SITE/leak.txt" << "error:";
        QTest::newRow("the Qt resources") << "GET" << "qrc:///qtwebchannel/qwebchannel.js" << "error:";
    }

    void theSiteServesThePageAndItsItemOnly()
    {
        QFETCH(QString, method);
        QFETCH(QString, url);
        QFETCH(QString, expected);
        // The built pages in a folder of the test's, with a file beside the page's folder
        // and a link in it that leads out.
        QTemporaryDir assets;
        // Works on a copy, so the link and the extra file never touch the built pages. Only plain
        // files are copied, not subfolders.
        const QDir built = QFileInfo(ReaderPages::pagePath(ReaderPages::Kind::Book)).dir();
        QVERIFY(QDir(assets.path()).mkpath(QStringLiteral("epub-reader")));
        const QDir page(assets.filePath(QStringLiteral("epub-reader")));
        for (const QString &name : built.entryList(QDir::Files))
            QVERIFY(QFile::copy(built.filePath(name), page.filePath(name)));
        QVERIFY(QFile::link(m_canary, page.filePath(QStringLiteral("leak.txt"))));
        ReaderFixtures::write(assets.path(), QStringLiteral("secret.txt"), m_canaryText.toUtf8());

        // Created after the folder is complete, and destroyed before the temporary folder is,
        // because assets was declared first.
        PageHost host(ReaderPages::Kind::Book, assets.path());
        QVERIFY(host.load());
        // The served URL supplies what the rows leave open: its host names the site, and the last
        // segment of its path is the item's name. With a path of /item/abc, "SITE/item/ITEM"
        // becomes the site followed by /item/abc.
        const QUrl item(host.serve(m_canary));
        const QString site = QStringLiteral("korvel-reader://") + item.host();
        url.replace(QStringLiteral("SITE"), site).replace(QStringLiteral("ITEM"), item.path().section('/', -1));
        const QString answer = request(host, method, url);
        QVERIFY2(answer.startsWith(expected), qPrintable(answer));
        // Rows that do not expect the canary must not show it anywhere in the answer, not just at
        // its start.
        if (!expected.contains(m_canaryText))
            QVERIFY2(!answer.contains(m_canaryText), qPrintable(answer));
    }

    // The item of another screen's site, and a file named by a file: URL, are not opened.
    void openMessagesNamingOtherPlacesAreRefused_data()
    {
        QTest::addColumn<bool>("otherSite");
        QTest::newRow("another site's item") << true;
        QTest::newRow("file: URL") << false;
    }

    void openMessagesNamingOtherPlacesAreRefused()
    {
        QFETCH(bool, otherSite);
        // A second site of the same kind really serves the book, so the refusal cannot be put down
        // to a missing item. It stays alive through the whole test.
        ReaderSite other(ReaderPages::Kind::Book);
        const QString elsewhere = otherSite ? other.serve(m_plainBook).toString() : QUrl::fromLocalFile(m_plainBook).toString();
        PageHost host(ReaderPages::Kind::Book);
        QVERIFY(host.load());
        ReadEvents::BookOpenEvent open;
        open.filePath = elsewhere;
        host.post(open.toJson());
        // The notice is the page's answer to the refused message. Waiting for it first means that
        // the short wait for "toc.loaded" below begins once the page has dealt with the message.
        QVERIFY(host.waitUntil(QStringLiteral("%1 !== ''").arg(kNotice)));
        QVERIFY(!host.next(QStringLiteral("toc.loaded"), 300));

        // The same page opens a book of its own site.
        open.filePath = host.serve(m_plainBook);
        host.post(open.toJson());
        QVERIFY(host.next(QStringLiteral("toc.loaded")));
    }

    void bookContentReachesNoRemoteHost()
    {
        CannedServer server;
        // Any path gets a valid stylesheet, so a request that did get out would succeed and be
        // recorded, not fail for want of an answer.
        server.setFallback({200, "body { color: red }", {{"Content-Type", "text/css"}}});
        const QString remote = server.url().toString();
        // Each element asks for a path of its own, so an entry such as "GET /poster.png" in the
        // failure text names the construct that got through.
        const QString body = QStringLiteral(
            "<img src=\"%1/img.png\" alt=\"\"/><picture><source srcset=\"%1/source.png\"/><img src=\"%1/picture.png\" alt=\"\"/></picture>"
            "<audio src=\"%1/sound.mp3\" autoplay=\"autoplay\"></audio><video src=\"%1/film.mp4\" poster=\"%1/poster.png\" autoplay=\"autoplay\"></video>"
            "<iframe src=\"%1/frame.html\"></iframe><object data=\"%1/object.svg\"></object><embed src=\"%1/embed.svg\"/>"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"10\" height=\"10\">"
            "<image xlink:href=\"%1/svg-image.png\" width=\"10\" height=\"10\"/></svg>"
            "<p style=\"background-image: url('%1/inline-background.png')\">styled</p>"
            "<form action=\"%1/form\"><input type=\"image\" src=\"%1/input.png\" alt=\"\"/></form>")
                                 .arg(remote);
        const QString head = QStringLiteral(
            "<link rel=\"stylesheet\" href=\"%1/sheet.css\"/><link rel=\"prefetch\" href=\"%1/prefetch\"/>"
            "<link rel=\"preload\" href=\"%1/preload.css\" as=\"style\"/><link rel=\"preconnect\" href=\"%1\"/>"
            "<link rel=\"dns-prefetch\" href=\"%1\"/><link rel=\"icon\" href=\"%1/icon.png\"/>"
            "<style>@import url('%1/import.css'); @font-face { font-family: Far; src: url('%1/font.woff2'); }"
            " p { font-family: Far; } body { background: url('%1/background.png'); }</style>")
                                 .arg(remote);
        // Unlike the style element above, these rules reach the page through a file of the book,
        // which only the XHTML chapter links.
        const QByteArray css = QStringLiteral("@import '%1/css-import.css'; h1 { background: url('%1/css-background.png'); }")
                                   .arg(remote)
                                   .toUtf8();
        const QString path = ReaderFixtures::write(
            m_dir.path(), QStringLiteral("remote.epub"),
            ReaderFixtures::epubOf(QStringLiteral("Remote"),
                                   {{QStringLiteral("a.xhtml"), QStringLiteral("application/xhtml+xml"),
                                     xhtml(body, head + QStringLiteral("<link rel=\"stylesheet\" href=\"book.css\"/>")), true},
                                    {QStringLiteral("b.html"), QStringLiteral("TEXT/HTML"), html(body, head), true},
                                    {QStringLiteral("book.css"), QStringLiteral("text/css"), css}}));
        auto host = openBook(path);
        QVERIFY(host);
        QVERIFY(host->next(QStringLiteral("position.updated")));
        // Fonts, media and nested imports are fetched after the chapter is shown, so the position
        // message alone would come too early to judge by.
        QTest::qWait(1500);
        host->post(ReadEvents::PositionUpdateEvent::turn(MoveDirection::next).toJson());
        QVERIFY(host->next(QStringLiteral("position.updated")));
        QTest::qWait(1500);
        // Nor does a script that got into the page itself.
        QVERIFY(request(*host, QStringLiteral("GET"), remote + QStringLiteral("/from-the-page")).startsWith(QStringLiteral("error:")));
        // Both calls only start a load, so the result shows up at the server and not here. The
        // closing "true" gives evaluate() a simple value, and the catch takes the rejected
        // promise.
        host->evaluate(QStringLiteral("fetch('%1/fetch').catch(() => {}); new Image().src = '%1/image'; true").arg(remote));
        QTest::qWait(500);
        QStringList asked;
        for (const auto &r : server.requests())
            asked.append(QString::fromLatin1(r.method + ' ' + r.path));
        QVERIFY2(asked.isEmpty(), qPrintable(asked.join(QStringLiteral(", "))));
    }

    void thePageNeitherNavigatesNorOpensWindows()
    {
        CannedServer server;
        // The answer is a real HTML page, so a navigation that was let through would replace the
        // reader and also fail the checks at the end.
        server.setFallback({200, "<html><body>elsewhere</body></html>", {{"Content-Type", "text/html"}}});
        const QString remote = server.url().toString();
        const QString path = ReaderFixtures::write(
            m_dir.path(), QStringLiteral("links.epub"),
            ReaderFixtures::epubOf(QStringLiteral("Links"),
                                   {{QStringLiteral("a.xhtml"), QStringLiteral("application/xhtml+xml"),
                                     xhtml(QStringLiteral("<a id=\"plain\" href=\"%1/plain\">plain</a>"
                                                          "<a id=\"blank\" target=\"_blank\" href=\"%1/blank\">blank</a>"
                                                          "<a id=\"top\" target=\"_top\" href=\"%1/top\">top</a>"
                                                          "<a id=\"parent\" target=\"_parent\" href=\"%1/parent\">parent</a>"
                                                          "<form id=\"form\" action=\"%1/form\" target=\"_top\" method=\"get\">"
                                                          "<input name=\"q\" value=\"x\"/></form>")
                                               .arg(remote)),
                                     true}}));
        auto host = openBook(path);
        QVERIFY(host);
        QVERIFY(host->next(QStringLiteral("position.updated")));
        QQuickItem *view = host->webView();
        QVERIFY(view);
        // Taken before the clicks, to compare with the address afterwards.
        const QUrl page = view->property("url").toUrl();
        for (const char *id : {"plain", "blank", "top", "parent"})
            host->evaluate(inBook(QStringLiteral("doc.getElementById('%1').click(); return true;").arg(QLatin1String(id))));
        // submit() fires no submit event, so a handler for that event in the page would not see
        // this; the navigation itself has to be stopped.
        host->evaluate(inBook(QStringLiteral("doc.getElementById('form').submit(); return true;")));
        // Nor can a script that got into the page itself.
        host->evaluate(QStringLiteral("window.open('%1/open'); true").arg(remote));
        // Comes last, because a navigation that succeeded would take away the page the earlier
        // attempts run in.
        host->evaluate(QStringLiteral("location.href = '%1/navigate'; true").arg(remote));
        QTest::qWait(1500);
        QStringList asked;
        for (const auto &r : server.requests())
            asked.append(QString::fromLatin1(r.method + ' ' + r.path));
        QVERIFY2(asked.isEmpty(), qPrintable(asked.join(QStringLiteral(", "))));
        QCOMPARE(host->webView()->property("url").toUrl(), page);
        // An unchanged address does not rule out a reload of the same page, so the number of loads
        // must still be one and the reader element must still be there.
        QCOMPARE(host->loads(), 1);
        QVERIFY(host->evaluate(QStringLiteral("!!document.querySelector('foliate-view')")).toBool());
    }

    void evalIsRefusedInBothPages_data()
    {
        // The enum travels as an int, a type Qt Test already knows, and is cast back in the test.
        QTest::addColumn<int>("kind");
        QTest::newRow("book page") << int(ReaderPages::Kind::Book);
        QTest::newRow("document page") << int(ReaderPages::Kind::Document);
    }

    void evalIsRefusedInBothPages()
    {
        QFETCH(int, kind);
        PageHost host{static_cast<ReaderPages::Kind>(kind)};
        QVERIFY(host.load());
        // If eval worked, this would give "42". A content security policy that does not allow it
        // makes the browser throw an EvalError, whose name is returned instead. No book is opened,
        // so the result belongs to the page alone.
        QCOMPARE(host.evaluate(QStringLiteral("(() => { try { return String(eval('6 * 7')) } catch (e) { return e.name } })()")).toString(),
                 QStringLiteral("EvalError"));
        // The Function constructor also compiles text into code without calling eval, so it is
        // checked separately.
        QCOMPARE(host.evaluate(QStringLiteral("(() => { try { return String(new Function('return 6 * 7')()) } catch (e) { return e.name } })()")).toString(),
                 QStringLiteral("EvalError"));
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included below it; without that its meta-object would be undefined at link time.
KORVEL_WEB_TEST_MAIN(TestHostileBooks)
#include "tst_hostile_books.moc"
