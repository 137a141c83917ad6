// Read-along through the real root against korvel-local, in the layout of the platform the
// test runs as (KORVEL_PLATFORM=windows or the default): a new reader uploads an audiobook
// spoken from a known text and the book's EPUB through the frame's upload entry, opens the
// audiobook from its detail page, sees the transcript being made and then shown, follows
// playback with it, and highlights a span of it through the selection menu.
#include "app/startup.h"
#include "core/deployment_settings.h"
#include "core/snack_bar.h"
#include "demo_library_audio.h"
#include "demo_library_epub.h"
#include "item_journey.h"
#include "models/highlight.h"
#include "screens/listen/listen_services.h"
#include "screens/listen/widget/transcript_lines.h"
#include "screens/listen/widget/transcript_state.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kPassage = QStringLiteral(
    "The old lighthouse stood at the edge of the cliff, and every night its keeper climbed the narrow stairs to "
    "light the lamp. Ships passed far below in the dark water, and the sailors knew that they were close to home.");

QByteArray coverPng()
{
    QImage image(60, 90, QImage::Format_RGB32);
    image.fill(QColor(0x30, 0x50, 0x80));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// An EPUB 3 in English whose one spine document is the passage.
QByteArray epubOf(const QString &title, const QString &text)
{
    const QByteArray container =
        "<?xml version=\"1.0\"?><container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
        "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
        "</rootfiles></container>";
    const QString opf = QStringLiteral(
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"id\">"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:identifier id=\"id\">readalong-journey</dc:identifier>"
        "<dc:title>%1</dc:title><dc:creator>A Reader</dc:creator><dc:language>en</dc:language></metadata>"
        "<manifest><item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>"
        "<item id=\"passage\" href=\"passage.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
        "<spine><itemref idref=\"passage\"/></spine></package>")
                            .arg(title.toHtmlEscaped());
    const QString nav = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" "
        "xmlns:epub=\"http://www.idpf.org/2007/ops\"><head><title>Contents</title></head><body>"
        "<nav epub:type=\"toc\"><ol><li><a href=\"passage.xhtml\">%1</a></li></ol></nav></body></html>")
                            .arg(title.toHtmlEscaped());
    const QString passage = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>%1</title>"
        "</head><body><p>%2</p></body></html>")
                                .arg(title.toHtmlEscaped(), text.toHtmlEscaped());
    return DemoEpub::archive({{QStringLiteral("mimetype"), "application/epub+zip"},
                              {QStringLiteral("META-INF/container.xml"), container},
                              {QStringLiteral("OEBPS/content.opf"), opf.toUtf8()},
                              {QStringLiteral("OEBPS/nav.xhtml"), nav.toUtf8()},
                              {QStringLiteral("OEBPS/passage.xhtml"), passage.toUtf8()}});
}

// The words of a text, lower case, without punctuation.
QStringList wordsOf(const QString &text)
{
    static const QRegularExpression notLetters(QStringLiteral("[^a-z]+"));
    return text.toLower().split(notLetters, Qt::SkipEmptyParts);
}

} // namespace

class TestReadAlongJourney : public ItemJourney
{
    Q_OBJECT

    QTemporaryDir m_files;

public:
    TestReadAlongJourney() : ItemJourney(QStringList()) {}

private slots:
    void initTestCase()
    {
        UiTest::prepareApplication();
        QVERIFY2(m_local.start(), qPrintable(m_local.errorString()));
        DeploymentSettings::setCurrent(DeploymentSettings::fromFile(m_local.deploymentFile()));
        QVERIFY(startApp());
    }

    void init() { failOnWarnings(); }
    void cleanup() { UiTest::describeFailure(m_window); }

    void uploadedAudiobookReadsAlongWithItsBook()
    {
        // A new reader.
        QVERIFY(signUpAndLogIn(QStringLiteral("Listener"), QStringLiteral("listener@example.com"),
                               QStringLiteral("Correct-Horse-9")));
        // The player's services, as the app makes them once signed in, but silent.
        ListenServices services = ListenServices::production();
        services.player.audioOutput = QStringLiteral("null");
        services.transcriptRecheckMs = 1000; // looks again sooner than a reader needs
        ListenServices::install(services);

        // The book and its audiobook, spoken from the same text, under the same base name;
        // picked together, the book first, after an audiobook without a book whose
        // transcript (by recognition) korvel-local makes first: it makes one at a time, so
        // the player opens while the read-along one is still on its way.
        const DemoAudio::Audiobook other = DemoAudio::make(
            QStringLiteral("A second book without its text is heard by the machine, which takes its time over every "
                           "word of it."),
            QStringLiteral("Heard"), QStringLiteral("A Reader"), QString(), coverPng());
        QVERIFY2(other.error.isEmpty(), qPrintable(other.error));
        const DemoAudio::Audiobook spoken =
            DemoAudio::make(kPassage, QStringLiteral("The Lighthouse"), QStringLiteral("A Reader"), QString(), coverPng());
        QVERIFY2(spoken.error.isEmpty(), qPrintable(spoken.error));
        const QByteArray epub = epubOf(QStringLiteral("The Lighthouse"), kPassage);
        QVERIFY(!epub.isEmpty());
        const QStringList paths{m_files.filePath(QStringLiteral("Heard.mp3")),
                                m_files.filePath(QStringLiteral("Lighthouse.epub")),
                                m_files.filePath(QStringLiteral("Lighthouse.mp3"))};
        for (const auto &[path, bytes] :
             {std::pair{paths[0], other.mp3}, std::pair{paths[1], epub}, std::pair{paths[2], spoken.mp3}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        }
        QVERIFY(uploadThroughFrame({QUrl::fromLocalFile(paths[0]), QUrl::fromLocalFile(paths[1]),
                                    QUrl::fromLocalFile(paths[2])}));
        QCOMPARE(SnackBar::instance().text(), QStringLiteral("Books uploaded successfully!"));
        QTRY_VERIFY(books()->getBook(QStringLiteral("Lighthouse.mp3")));
        QVERIFY(books()->getBook(QStringLiteral("Lighthouse.epub")));
        // A fresh upload carries no transcript key; the next listing has it at once, while
        // the transcript is still on its way.
        QVERIFY(tap("refreshButton"));
        QTRY_VERIFY_WITH_TIMEOUT(books()->getBook(QStringLiteral("Lighthouse.mp3"))->transcriptFileKey, 20000);
        const Book audiobook = *books()->getBook(QStringLiteral("Lighthouse.mp3"));

        // The player from the detail page; it plays as soon as it has loaded.
        QQuickItem *page = openFromLibrary(audiobook, QStringLiteral("Listen Now"), QStringLiteral("listenPage"));
        QVERIFY(page);
        QObject *listen = stateOf(page, "ListenPageState");
        QVERIFY(listen);
        auto *player = listen->property("player").value<QObject *>();
        QTRY_VERIFY_WITH_TIMEOUT(player->property("hasSource").toBool(), 30000);
        if (!QTest::qWaitFor([&] { return player->property("playing").toBool(); }, 3000))
            QVERIFY(tap("playButton"));
        QTRY_VERIFY_WITH_TIMEOUT(player->property("playing").toBool(), 10000);

        // The transcript: being made, then there, aligned with the book's own words.
        QVERIFY(tap("transcriptToggle"));
        TranscriptState *transcript = nullptr;
        QTRY_VERIFY((transcript = page->findChild<TranscriptState *>(QStringLiteral("transcriptState"))));
        QTRY_VERIFY(transcript->status() != TranscriptState::Status::Loading);
        if (transcript->status() == TranscriptState::Status::Pending) {
            QQuickItem *pending = find(QStringLiteral("transcriptPendingText"));
            QVERIFY(pending && pending->isVisible());
            QVERIFY2(pending->property("text").toString().startsWith(QStringLiteral("Making transcript\u2026")),
                     qPrintable(pending->property("text").toString()));
            shot(QStringLiteral("readalong-pending"));
            qInfo("The player showed \"%s\" first.", qPrintable(pending->property("text").toString()));
        } else {
            QCOMPARE(transcript->status(), TranscriptState::Status::Ready);
            qInfo("The transcript was made before the player showed it.");
        }
        QTRY_COMPARE_WITH_TIMEOUT(transcript->status(), TranscriptState::Status::Ready, 60000);
        QCOMPARE(wordsOf(transcript->words().text()), wordsOf(kPassage));
        QCOMPARE(transcript->note(), QString()); // aligned with the text, not machine-made
        QVERIFY(!find(QStringLiteral("machineMadeNote"))); // shown only when it is

        // It follows playback from the start (the audio may have played to its end while the
        // transcript was made): the word being spoken moves on, and is the one at the
        // player's position.
        QMetaObject::invokeMethod(listen, "seekTo", Q_ARG(qint64, 0));
        if (!player->property("playing").toBool())
            QVERIFY(tap("playButton"));
        QTRY_VERIFY_WITH_TIMEOUT(player->property("playing").toBool(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(transcript->currentSegment() >= 0, 15000);
        const int spoken1 = transcript->currentSegment();
        QTRY_VERIFY_WITH_TIMEOUT(transcript->currentSegment() > spoken1, 15000);
        QVERIFY(transcript->following());
        shot(QStringLiteral("readalong-following"));
        if (player->property("playing").toBool())
            QVERIFY(tap("playButton"));
        QTRY_VERIFY(!player->property("playing").toBool());
        const qint64 at = player->property("position").toLongLong();
        const WordSegment &current = transcript->words().at(transcript->currentSegment());
        QVERIFY2(current.startMillis <= at + 100 && at < current.endMillis + 1500,
                 qPrintable(QStringLiteral("the word at %1-%2 ms, the player at %3 ms")
                                .arg(current.startMillis).arg(current.endMillis).arg(at)));

        // A span of the line being spoken, selected with the mouse and highlighted from its menu.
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
        QVERIFY(tap("highlightItem"));
        QTRY_COMPARE_WITH_TIMEOUT(highlights()->getHighlights(audiobook.fileName).size(), 1, 15000);
        const auto made = std::dynamic_pointer_cast<DurationHighlight>(highlights()->getHighlights(audiobook.fileName).first());
        QVERIFY(made && made->endMillis > made->startMillis);
        QVERIFY2(kPassage.contains(made->text.trimmed()), qPrintable(made->text));
        const QModelIndex highlighted = transcript->lines()->index(
            transcript->lines()->rowOfSegment(transcript->words().getSegmentByDuration(made->startMillis + 1)));
        QTRY_VERIFY(highlighted.data(TranscriptLines::HtmlRole).toString().contains(QStringLiteral("background-color")));
        shot(QStringLiteral("readalong-highlighted"));

        QVERIFY(close(QStringLiteral("listenPage")));
        QVERIFY(backToLibrary());

        // The new reader's way reached Pinpoint in the order it was made.
        const QStringList expected{"screen_view|sign_up",  "sign_up|success",      "screen_view|confirmation",
                                   "email_confirmation|success", "screen_view|login", "screen_view|library",
                                   "login|success",  "upload_book|initiated", "upload_book|success",
                                   "screen_view|detail",   "screen_view|listen"};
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

int main(int argc, char *argv[])
{
    Startup::initWebViews();
    UiTest::isolateEnvironment();
    QGuiApplication app(argc, argv);
    TestReadAlongJourney test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_readalong_journey.moc"
