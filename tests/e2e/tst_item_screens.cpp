// The item screens through the real root against korvel-local's demo library, in the
// layout of the platform the test runs as (KORVEL_PLATFORM=windows or the default): the
// demo book, document and audiobook each opened from their detail page, moved on,
// highlighted through the page or the transcript, closed, and opened again where they
// were left with the highlight shown.
#include "app/startup.h"
#include "core/deployment_settings.h"
#include "item_journey.h"
#include "models/highlight.h"
#include "page_scripts.h"
#include "screens/listen/listen_services.h"
#include "screens/read/reader_channel.h"
#include "screens/listen/widget/transcript_lines.h"
#include "screens/listen/widget/transcript_state.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QRegularExpression>
#include <QTest>
#include <functional>

using namespace PageScripts;

class TestItemScreens : public ItemJourney
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        UiTest::prepareApplication();
        QVERIFY2(m_local.start(), qPrintable(m_local.errorString()));
        DeploymentSettings::setCurrent(DeploymentSettings::fromFile(m_local.deploymentFile()));
        QVERIFY(startApp());


        const auto [email, password] = m_local.demoAccount();
        QVERIFY(tap("loginButton"));
        for (const auto &[name, text] : {std::pair{"emailField", email}, std::pair{"passwordField", password}}) {
            QQuickItem *field = find(name);
            QVERIFY(field);
            auto *input = field->property("field").value<QQuickItem *>();
            UiTest::typeInto(input ? input : field, text);
        }
        QVERIFY(tap("loginSubmit"));
        QTRY_COMPARE_WITH_TIMEOUT(UiTest::findAll(m_window->contentItem(), QStringLiteral("bookCell")).size(), 3, 20000);
        QVERIFY(UiTest::enableAccessibility()); // each screen's controls are checked for a name

        // The player's services, as the app makes them once signed in, but silent.
        ListenServices services = ListenServices::production();
        services.player.audioOutput = QStringLiteral("null");
        ListenServices::install(services);
    }

    void init() { failOnWarnings(); }

    // A journey that failed half-way leaves no screen over the library for the next one.
    void cleanup()
    {
        UiTest::describeFailure(m_window);
        if (!find(QStringLiteral("detailPage")) && find(QStringLiteral("libraryScreen")))
            return;
        QList<QQuickItem *> stacks;
        std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            if (item->inherits("QQuickStackView"))
                stacks.append(item);
            for (QQuickItem *child : item->childItems())
                collect(child);
        };
        collect(m_window->contentItem());
        for (QQuickItem *stack : stacks)
            QQmlExpression(qmlContext(stack), stack, QStringLiteral("pop(null)")).evaluate();
        QVERIFY(QTest::qWaitFor([&] { return find(QStringLiteral("libraryScreen")) && !find(QStringLiteral("detailPage")); }, 10000));
    }

    void bookReopensWhereItWasLeftWithItsHighlight()
    {
        const Book book = demo(BookType::EPUB);
        QQuickItem *page = openFromLibrary(book, QStringLiteral("Read Now"), QStringLiteral("readPage"));
        QVERIFY(page);
        QObject *reader = stateOf(page, "ReadPageState");
        QVERIFY(reader);
        QTRY_VERIFY_WITH_TIMEOUT(reader->property("currentPage").toInt() > 0, 30000);
        QVERIFY2(UiTest::unnamedControls(m_window).isEmpty(), qPrintable(UiTest::unnamedControls(m_window).join("; ")));
        QString left = settledPosition(book); // the position the reader leaves the book at
        QVERIFY(!left.isEmpty());

        // Pages on, past the cover and the contents into the first chapter: the Windows
        // tool bar's button; elsewhere Page Down, on its release.
        for (int turns = 0; turns < 4 && reader->property("titleText").toString().isEmpty(); ++turns) {
            QVERIFY(turnPage());
            QTRY_VERIFY_WITH_TIMEOUT(evaluate(ItemScripts::kBookCfi).toString() != left, 15000);
            left = settledPosition(book);
            QVERIFY(!left.isEmpty());
        }
        QVERIFY(!reader->property("titleText").toString().isEmpty());

        // A passage of this page highlighted: the page's report of it over its channel, as
        // the page sends it when the reader chooses Highlight on a selection.
        const int yellowBefore = highlightPixels();
        QJsonObject passage;
        QTRY_VERIFY_WITH_TIMEOUT(!(passage = shownPassage()).isEmpty(), 10000);
        const qsizetype before = highlights()->getHighlights(book.fileName).size();
        QVERIFY(highlightThroughPage(page, passage));
        QTRY_COMPARE_WITH_TIMEOUT(highlights()->getHighlights(book.fileName).size(), before + 1, 15000);
        const auto made = highlights()->getHighlights(book.fileName).first();
        QCOMPARE(made->position, passage.value(QStringLiteral("cfi")).toString());
        QCOMPARE(made->text, passage.value(QStringLiteral("text")).toString());

        QCOMPARE(settledPosition(book), left);
        const QString leftAt = reader->property("titleText").toString() + reader->property("pageIndicator").toString();
        QVERIFY(close(QStringLiteral("readPage")));
        page = reopen(QStringLiteral("readPage"));
        QVERIFY(page);
        reader = stateOf(page, "ReadPageState");
        QTRY_COMPARE_WITH_TIMEOUT(reader->property("titleText").toString() + reader->property("pageIndicator").toString(),
                                  leftAt, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(shownPassage(), passage, 10000);
        // The passage is painted, in the highlight colour over the page.
        QTRY_VERIFY_WITH_TIMEOUT(highlightPixels() > yellowBefore + 200, 10000);
        shotInBothThemes(QStringLiteral("book-reopened"), page);

        // A reading theme saved from the settings sheet reaches the whole page, its margins
        // around the text too.
        const ReadingSettings reading = UiTest::settings().readingSettings();
        const auto readIn = [&](const QString &theme) {
            const ReadingSettings themed{reading.font, reading.fontSize, theme};
            QMetaObject::invokeMethod(reader, "saveReadingSettings", Q_ARG(ReadingSettings, themed),
                                      Q_ARG(ReadingLayout, reader->property("readingLayout").value<ReadingLayout>()));
        };
        QVERIFY(marginLightness() > 200);
        readIn(QStringLiteral("dark"));
        QTRY_VERIFY_WITH_TIMEOUT(marginLightness() < 60, 10000);
        readIn(QStringLiteral("light"));
        QTRY_VERIFY_WITH_TIMEOUT(marginLightness() > 200, 10000);
        QVERIFY(close(QStringLiteral("readPage")));
        QVERIFY(backToLibrary());
    }

    void documentReopensAtItsPageWithItsHighlight()
    {
        const Book document = demo(BookType::PDF);
        QQuickItem *page = openFromLibrary(document, QStringLiteral("Read Now"), QStringLiteral("documentPage"));
        QVERIFY(page);
        QObject *reader = stateOf(page, "DocumentPageState");
        QVERIFY(reader);
        QTRY_VERIFY_WITH_TIMEOUT(reader->property("pageCount").toInt() >= 3, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(reader->property("pageField").toString(), QStringLiteral("1"), 10000);
        QVERIFY2(UiTest::unnamedControls(m_window).isEmpty(), qPrintable(UiTest::unnamedControls(m_window).join("; ")));

        QVERIFY(tap("nextButton"));
        QTRY_COMPARE_WITH_TIMEOUT(reader->property("pageField").toString(), QStringLiteral("2"), 10000);
        QVERIFY(tap("nextButton"));
        QTRY_COMPARE_WITH_TIMEOUT(reader->property("pageField").toString(), QStringLiteral("3"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(bookmarkOf(document), QStringLiteral("3"), 15000);
        // Kept with how far through the document that page is.
        QCOMPARE(books()->getBook(document.fileName)->bookmark->progress,
                 3.0 / reader->property("pageCount").toInt());

        const qsizetype before = highlights()->getHighlights(document.fileName).size();
        QString passage;
        QTRY_VERIFY_WITH_TIMEOUT(!(passage = evaluate(selectOnPdfPage(3, 12)).toString()).isEmpty(), 15000);
        QVERIFY(waitUntil(exists(QStringLiteral("highlight-button"))));
        QVERIFY(evaluate(clickButton(QStringLiteral("highlight-button"))).toBool());
        QTRY_COMPARE_WITH_TIMEOUT(highlights()->getHighlights(document.fileName).size(), before + 1, 15000);
        const auto made = highlights()->getHighlights(document.fileName).first();
        QCOMPARE(made->text, passage);
        QCOMPARE(SelectionCoordsHighlight::pageOf(made->position), 3);
        QVERIFY(waitUntil(highlightBoxes(3) + QStringLiteral(" > 0")));
        shot(QStringLiteral("document-highlighted"));

        QVERIFY(close(QStringLiteral("documentPage")));
        page = reopen(QStringLiteral("documentPage"));
        QVERIFY(page);
        reader = stateOf(page, "DocumentPageState");
        QTRY_VERIFY_WITH_TIMEOUT(reader->property("pageCount").toInt() >= 3, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(reader->property("pageField").toString(), QStringLiteral("3"), 10000);
        QVERIFY(waitUntil(highlightBoxes(3) + QStringLiteral(" > 0")));
        QVERIFY(waitUntil(QStringLiteral("!!document.querySelector('.page.rendered[data-page-number=\"3\"]')")));
        shotInBothThemes(QStringLiteral("document-reopened"), page);
        QVERIFY(close(QStringLiteral("documentPage")));
        QVERIFY(backToLibrary());
    }

    void audiobookReopensAtItsBookmarkWithItsHighlight()
    {
        const Book audiobook = demo(BookType::MP3);
        QQuickItem *page = openFromLibrary(audiobook, QStringLiteral("Listen Now"), QStringLiteral("listenPage"));
        const QString initialBookmark = bookmarkOf(audiobook);
        // It plays as soon as it has loaded; the play button otherwise.
        QObject *player = playingPlayer(page);
        QVERIFY(player);
        QVERIFY(tap("transcriptToggle"));
        TranscriptState *transcript = nullptr;
        QTRY_VERIFY((transcript = page->findChild<TranscriptState *>(QStringLiteral("transcriptState"))));
        QTRY_COMPARE_WITH_TIMEOUT(transcript->status(), TranscriptState::Status::Ready, 15000);
        QVERIFY2(UiTest::unnamedControls(m_window).isEmpty(), qPrintable(UiTest::unnamedControls(m_window).join("; ")));
        // The transcript follows: the word being spoken moves on, and stays followed.
        QTRY_VERIFY_WITH_TIMEOUT(transcript->currentSegment() >= 0, 15000);
        const int spoken = transcript->currentSegment();
        QTRY_VERIFY_WITH_TIMEOUT(transcript->currentSegment() > spoken, 15000);
        QVERIFY(transcript->following());
        shot(QStringLiteral("listen-following"));
        // Playing on until the position has been kept as the bookmark.
        QTRY_VERIFY_WITH_TIMEOUT(!bookmarkOf(audiobook).isEmpty() && bookmarkOf(audiobook) != initialBookmark, 20000);
        // Kept with how far through the audiobook that is.
        const auto kept = books()->getBook(audiobook.fileName)->bookmark;
        QVERIFY(kept && kept->progress);
        QCOMPARE(*kept->progress, kept->position.toLongLong() / double(player->property("duration").toLongLong()));
        QVERIFY(tap("playButton"));
        QTRY_VERIFY(!player->property("playing").toBool());

        // A span of the line being spoken selected with the mouse and highlighted from its menu.
        // The line being spoken is kept in the list's vertical middle: a few of its words.
        QQuickItem *list = find(QStringLiteral("transcriptList"));
        QVERIFY(list);
        QQuickItem *row = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row),
                                  Q_ARG(int, transcript->lines()->rowOfSegment(transcript->currentSegment())));
        QVERIFY(row);
        const QPoint from = row->mapToScene(QPointF(row->width() / 2 - 150, 8)).toPoint();
        const QPoint to = row->mapToScene(QPointF(row->width() / 2 + 150, 8)).toPoint();
        QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(m_window, (from + to) / 2);
        QTest::mouseMove(m_window, to);
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, to);
        QVERIFY(transcript->hasSelection());
        QTest::mouseClick(m_window, Qt::RightButton, Qt::NoModifier, to - QPoint(20, 0));
        QObject *menu = page->findChild<QObject *>(QStringLiteral("transcriptMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        QCOMPARE(find(QStringLiteral("highlightItem"))->property("text").toString(), QStringLiteral("Highlight"));
        const qsizetype before = highlights()->getHighlights(audiobook.fileName).size();
        QVERIFY(tap("highlightItem"));
        QTRY_COMPARE_WITH_TIMEOUT(highlights()->getHighlights(audiobook.fileName).size(), before + 1, 15000);
        auto made = std::dynamic_pointer_cast<DurationHighlight>(highlights()->getHighlights(audiobook.fileName).first());
        QVERIFY(made && made->endMillis > made->startMillis);
        shot(QStringLiteral("listen-highlighted"));

        QVERIFY(close(QStringLiteral("listenPage")));
        const qint64 bookmark = bookmarkOf(audiobook).toLongLong();
        QElapsedTimer sinceOpen;
        sinceOpen.start();
        page = reopen(QStringLiteral("listenPage"));
        QVERIFY(page);
        QObject *listen = stateOf(page, "ListenPageState");
        player = listen->property("player").value<QObject *>();
        QTRY_VERIFY_WITH_TIMEOUT(player->property("hasSource").toBool(), 30000);
        // It starts three seconds before the bookmark, and has played at most since then.
        const qint64 ahead = player->property("position").toLongLong() - (bookmark - 3000);
        QVERIFY2(ahead >= -50 && ahead <= sinceOpen.elapsed() + 50,
                 qPrintable(QStringLiteral("%1 ms ahead of the bookmark %2 less 3 s, %3 ms after opening")
                                .arg(ahead).arg(bookmark).arg(sinceOpen.elapsed())));
        QVERIFY(tap("transcriptToggle"));
        QTRY_VERIFY((transcript = page->findChild<TranscriptState *>(QStringLiteral("transcriptState"))));
        QTRY_COMPARE_WITH_TIMEOUT(transcript->status(), TranscriptState::Status::Ready, 15000);
        const QModelIndex highlighted = transcript->lines()->index(transcript->lines()->rowOfSegment(
            transcript->words().getSegmentByDuration(made->startMillis + 1)));
        QVERIFY(highlighted.data(TranscriptLines::HtmlRole).toString().contains(QStringLiteral("background-color")));
        shotInBothThemes(QStringLiteral("listen-reopened"), page);
        QVERIFY(close(QStringLiteral("listenPage")));
        QVERIFY(backToLibrary());
    }

    // Each screen's view reached Pinpoint in the order the reader went through them.
    void analyticsArriveInOrder()
    {
        const QStringList expected{"screen_view|login",  "screen_view|library",    "login|success",
                                   "screen_view|detail", "screen_view|read",       "screen_view|read",
                                   "screen_view|detail", "screen_view|document",   "screen_view|document",
                                   "screen_view|detail", "screen_view|listen",     "screen_view|listen"};
        QTRY_COMPARE_WITH_TIMEOUT(LocalDeployment::firstMissingInOrder(m_local.analyticsEvents(), expected), QString(), 10000);
        const QStringList exceptions = m_local.analyticsEvents().filter(QRegularExpression(QStringLiteral("^exception\\|")));
        QVERIFY2(exceptions.isEmpty(), qPrintable(exceptions.join(u'\n'))); // nothing failed on the way
    }

    void cleanupTestCase()
    {
        ListenServices::install(std::nullopt);
        delete m_engine;
        m_engine = nullptr;
    }
};

// The web engine is set up before the application object, as start-up does.
int main(int argc, char *argv[])
{
    Startup::initWebViews();
    UiTest::isolateEnvironment();
    QGuiApplication app(argc, argv);
    TestItemScreens test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_item_screens.moc"
