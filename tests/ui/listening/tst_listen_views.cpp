// The player screen under a real window, over local files (a tone for the audio, a
// generated transcript and cover): every view loads with zero QML warnings, the page
// plays and answers space and the arrow keys, and the transcript follows a simulated
// position stream with the current word in the middle until the text is pressed; a
// transcript being made, failed or machine-made says so in its place.
// With KORVEL_SHOTS_DIR set, screenshots of the page are saved there (in the dark theme
// when KORVEL_SHOTS_THEME is "dark", with e-ink highlights when it is "eink").
#include "scripted_library.h"
#include "tone_wav.h"
#include "ui_test_support.h"

#include "core/clock.h"
#include "provider/book_provider.h"
#include "provider/highlight_provider.h"
#include "provider/settings_provider.h"
#include "screens/listen/listen_page_state.h"
#include "screens/listen/widget/transcript_lines.h"
#include "screens/listen/widget/transcript_state.h"
#include "service/audio/audio_source_resolver.h"
#include "service/audio/media_player.h"

#include <QImage>
#include <QPainter>
#include <QScopeGuard>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The scripted services tell files apart by these keys. getFile in initTestCase compares against
// the cover and transcript keys and throws for others, so a key changed here but not taken from
// these constants would make that file unavailable to the views.
const QString kBookKey = QStringLiteral("v1/u/Welcome.mp3");
const QString kCoverKey = QStringLiteral("v1/u/covers/Welcome.mp3.png");
const QString kTranscriptKey = QStringLiteral("v1/u/Welcome.mp3.transcript");

// Builds a fresh but equal book on each call, so the library listing, the seeded highlights and
// the pages all describe the same item without sharing an object. Highlights are looked up by
// fileName, so that field has to stay the same everywhere.
Book audiobook()
{
    Book book;
    book.title = QStringLiteral("Welcome to Korvel, Read Aloud");
    book.author = QStringLiteral("The Korvel Team");
    book.fileName = QStringLiteral("Welcome.mp3");
    book.bookFileKey = kBookKey;
    book.coverFileKey = kCoverKey;
    book.transcriptFileKey = kTranscriptKey;
    book.type = BookType::MP3;
    return book;
}

// 600 words of 100 ms each, sentences of twelve words.
QByteArray transcript()
{
    // Sixteen words against sentences of twelve: the word list and the sentence breaks drift
    // apart, so sentences do not all start alike. Word 0 is "Every", word 11 is "the." and word 12
    // opens the next sentence as "Voice".
    const QStringList words = QStringLiteral("every item reopens where you left it and the transcript follows "
                                             "the voice word by word")
                                  .split(u' ');
    QByteArray out;
    // 600 words of a tenth of a second last 60 seconds, the same length as the tone written in
    // initTestCase. Word i covers i * 100 ms up to (i + 1) * 100 ms, which lets the tests work out
    // the expected segment from a position: 36000 ms is word 360.
    for (int i = 0; i < 600; ++i) {
        QString word = words.at(i % words.size());
        if (i % 12 == 0)
            word[0] = word.at(0).toUpper();
        if (i % 12 == 11)
            word += u'.';
        // One line per word: start and end in seconds with one decimal, then the text. Each word
        // but the first carries its own leading space, so joining the texts gives running prose:
        // the first lines are "0.0,0.1,Every" and "0.1,0.2, item".
        out += QStringLiteral("%1,%2,%3%4\n")
                   .arg(i / 10.0, 0, 'f', 1)
                   .arg((i + 1) / 10.0, 0, 'f', 1)
                   .arg(i == 0 ? QString() : QStringLiteral(" "), word)
                   .toUtf8();
    }
    return out;
}

} // namespace

// All tests share one engine, window, navigator and pair of providers, made once in initTestCase.
// What a test pushes is cleared in cleanup, and a test that changes highlights or services puts
// them back itself, so the order of the tests does not matter.
class TestListenViews : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after the temporary directory and so destroyed before it: the files the views show
    // outlast the engine. The engine also owns the root window, so m_window and m_navigator are
    // plain borrowed pointers that are valid only while it lives.
    QQmlApplicationEngine m_engine;
    QQuickWindow *m_window = nullptr;
    QQuickItem *m_navigator = nullptr;
    std::shared_ptr<ScriptedLibrary> m_library;
    std::unique_ptr<BookProvider> m_books;
    std::unique_ptr<HighlightProvider> m_highlights;

    // Does nothing unless a directory is given, so a normal run spends no time here. The wait lets
    // transitions finish before the window is grabbed, and a failed save does not fail the test.
    void shoot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("KORVEL_SHOTS_DIR");
        if (dir.isEmpty())
            return;
        QTest::qWait(300);
        m_window->grabWindow().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // Asks the navigator to push the player page with the book as an initial property, through
    // QVariant because pushScreen is a QML function. The result is null if the call fails or
    // returns something other than an item, so callers check it before use.
    QQuickItem *pushPage()
    {
        QVariant page;
        const QVariantMap properties{{QStringLiteral("book"), QVariant::fromValue(audiobook())}};
        QMetaObject::invokeMethod(m_navigator, "pushScreen", Q_RETURN_ARG(QVariant, page),
                                  Q_ARG(QVariant, QStringLiteral("qrc:/qt/qml/Korvel/Listening/ListenPage.qml")),
                                  Q_ARG(QVariant, properties));
        return qvariant_cast<QQuickItem *>(page);
    }

    // Takes a highlight made by a test away again, so the next test starts as the first.
    void syncWaitDelete(const QString &position)
    {
        // The task is kept in a local while QTRY_VERIFY runs the event loop, which the deletion
        // may need to finish. If the wait times out, the macro returns from this helper only: the
        // test is marked failed but its remaining lines still run.
        auto task = m_highlights->deleteHighlight(audiobook().fileName, position);
        QTRY_VERIFY(task.isReady());
    }

    // The short wait after clearing runs the event loop, so deferred deletions and other queued
    // work of the old page happen now and not in the middle of the next test.
    void popAll()
    {
        QMetaObject::invokeMethod(m_navigator, "clear");
        QTest::qWait(50);
    }

    // Searches the QObject tree, so it also reaches objects that are not visual items, such as a
    // page's state. The name is matched first and the type afterwards: a missing name and a first
    // match of another type both give null.
    template<typename T>
    T *find(QQuickItem *root, const QString &name)
    {
        QObject *found = root->findChild<QObject *>(name);
        return qobject_cast<T *>(found);
    }

public:
    // QTEST_MAIN calls this static hook before it makes the application object, which is the
    // moment for environment changes that the application reads as it starts.
    static void initMain() { UiTest::isolateEnvironment(); }

private slots:
    void initTestCase()
    {
        UiTest::prepareApplication();
        // The theme and e-ink settings are applied before the window is loaded, so the first frame
        // is already drawn with them.
        if (qEnvironmentVariable("KORVEL_SHOTS_THEME") == QLatin1String("dark"))
            UiTest::settings().updateThemeMode(ThemeMode::dark);
        if (qEnvironmentVariable("KORVEL_SHOTS_THEME") == QLatin1String("eink"))
            UiTest::settings().updateEInkMode(true);
        // Sixty seconds of tone, to match the 600 words of the transcript.
        // pagePlaysAndAnswersTheKeyboard relies on this length when it expects a duration of 60000
        // ms.
        QVERIFY(writeToneWav(m_dir.filePath(QStringLiteral("tone.wav")), 60));
        QFile file(m_dir.filePath(QStringLiteral("transcript.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(transcript()) > 0);
        file.close();
        QImage cover(300, 450, QImage::Format_RGB32);
        cover.fill(QColor(0x67, 0x41, 0xFF));
        // The painter is a temporary that ends with this statement, so drawing on the image is
        // finished before the next line saves it.
        QPainter(&cover).fillRect(30, 60, 240, 40, Qt::white);
        QVERIFY(cover.save(m_dir.filePath(QStringLiteral("cover.png"))));

        m_library = std::make_shared<ScriptedLibrary>();
        m_library->bookListings.push_back({{audiobook()}, 0});
        m_library->highlightListing = {
            DurationHighlight::create(audiobook().author, audiobook().fileName, audiobook().title, 300, 600,
                                      QStringLiteral(" reopens where you"), *Clock::system()),
            DurationHighlight::create(audiobook().author, audiobook().fileName, audiobook().title, 34000, 35000,
                                      QStringLiteral(" ten words"),
                                      FixedClock(QDateTime::currentDateTime().addSecs(-60)))}; // its own instant
        m_books = std::make_unique<BookProvider>(m_library);
        m_highlights = std::make_unique<HighlightProvider>(m_library);
        // Both providers fill themselves from the scripted library asynchronously. Waiting here
        // means that no test starts with an empty book list or without the two seeded highlights.
        QTRY_VERIFY(m_books->isLoaded() && m_highlights->isLoaded());

        ListenServices services;
        const QString dir = m_dir.path();
        // The directory is captured by value because the function outlives initTestCase inside the
        // installed services. For an unknown key the exception is thrown inside the coroutine, so
        // it reaches whoever awaits the task and not the caller of the function.
        services.getFile = [dir](QString key) -> QCoro::Task<QString> {
            if (key == kCoverKey)
                co_return dir + QStringLiteral("/cover.png");
            if (key == kTranscriptKey)
                co_return dir + QStringLiteral("/transcript.txt");
            throw std::runtime_error("no such object");
        };
        // The lookup answers every key with the local tone, so the player gets a file from disk
        // whichever book it is asked for.
        services.audio = std::make_shared<AudioSourceResolver>(
            QUrl(QStringLiteral("http://127.0.0.1:9")),
            [dir](const QString &) { return std::optional<QString>(dir + QStringLiteral("/tone.wav")); }, nullptr,
            nullptr, nullptr);
        // These are raw pointers to objects the test owns. They stay valid because cleanupTestCase
        // takes the services away before the members are destroyed.
        services.books = m_books.get();
        services.highlights = m_highlights.get();
        services.settings = &UiTest::settings();
        services.clock = Clock::system();
        services.player.audioOutput = QStringLiteral("null");
        services.sendScreenView = false;
        ListenServices::install(services);

        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_engine.loadData("import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Controls.Material\n"
                          "import Korvel.Theme\nimport Korvel.Frame\n"
                          "ApplicationWindow { width: 900; height: 760; visible: true\n"
                          "  Material.theme: Themes.materialTheme; color: Themes.background\n"
                          "  Navigator { objectName: 'navigator'; anchors.fill: parent } }");
        // If the inline QML fails to load there is no root object, value(0) gives null and the
        // check below stops the set-up here instead of crashing on the window later.
        m_window = qobject_cast<QQuickWindow *>(m_engine.rootObjects().value(0));
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window)); // keyboard shortcuts need the active window
        m_navigator = UiTest::findItem(m_window, QStringLiteral("navigator"));
        QVERIFY(m_navigator);
    }

    // Runs before each test function and before each data row, because Qt Test drops its rules
    // about warnings when a test function ends.
    void init() { UiTest::failOnWarnings(); }

    // Runs after a failed test too, so a page left open by an early return does not receive the
    // next test's keys and clicks.
    void cleanup() { popAll(); }

    void viewLoadsWithoutWarnings_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("needs"); // "book", "listen" or ""
        const QString module = QStringLiteral("qrc:/qt/qml/Korvel/Listening/");
        QTest::newRow("ListenPage") << module + "ListenPage.qml" << "book";
        QTest::newRow("Transcript") << module + "widget/Transcript.qml" << "book";
        QTest::newRow("ControlButtons") << module + "widget/ControlButtons.qml" << "listen";
        QTest::newRow("SliderDialog") << module + "widget/SliderDialog.qml" << "listen";
        QTest::newRow("SeekBar") << module + "widget/SeekBar.qml" << "";
    }

    void viewLoadsWithoutWarnings()
    {
        QFETCH(QString, source);
        QFETCH(QString, needs);
        // Declared before the component and the created object, so it is destroyed after them: the
        // views that take "listen" hold a pointer to this local.
        ListenPageState listen;
        listen.setBook(QVariant::fromValue(audiobook()));
        QQmlComponent component(&m_engine, QUrl(source));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        QVariantMap properties;
        if (needs == QLatin1String("book"))
            properties.insert(QStringLiteral("book"), QVariant::fromValue(audiobook()));
        if (needs == QLatin1String("listen"))
            properties.insert(QStringLiteral("listen"), QVariant::fromValue(&listen));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        QVERIFY2(object, qPrintable(component.errorString()));
        // Most views are items and need a parent item and a size before they are laid out and
        // drawn. Setting the parent item does not hand over ownership, so the unique_ptr still
        // deletes the view at the end of the row.
        auto *item = qobject_cast<QQuickItem *>(object.get());
        if (item) {
            item->setParentItem(m_window->contentItem());
            item->setSize(QSizeF(600, 600));
        } else if (object->metaObject()->indexOfMethod("open()") >= 0) {
            // A dialog is not an item but a popup. It needs a parent inside a window before it is
            // opened, otherwise it has no window to show itself in.
            object->setProperty("parent", QVariant::fromValue(m_window->contentItem()));
            QMetaObject::invokeMethod(object.get(), "open");
        }
        QTest::qWait(300); // the transcript's reading
        QVERIFY(UiTest::waitForFrame(m_window));
    }

    void pagePlaysAndAnswersTheKeyboard()
    {
        QQuickItem *page = pushPage();
        QVERIFY(page);
        auto *listen = find<ListenPageState>(page, QStringLiteral("listenState"));
        QVERIFY(listen);
        MediaPlayer *player = listen->player();
        QTRY_VERIFY_WITH_TIMEOUT(player->hasSource() && player->isPlaying(), 10000);
        QTRY_VERIFY(UiTest::findItem(page, QStringLiteral("bookTitle")));
        QCOMPARE(UiTest::findItem(page, QStringLiteral("bookTitle"))->property("text").toString(), audiobook().title);
        QTRY_COMPARE(UiTest::findItem(page, QStringLiteral("cover"))->property("status").toInt(), 1); // Image.Ready
        QVERIFY(UiTest::findItem(page, QStringLiteral("transcriptToggle")));
        QCOMPARE(player->duration(), 60000);
        shoot(QStringLiteral("listen-cover"));

        QTest::keyClick(m_window, Qt::Key_Space);
        QTRY_VERIFY(!player->isPlaying());
        QTest::keyClick(m_window, Qt::Key_Space);
        QTRY_VERIFY(player->isPlaying());
        player->pause();
        QTRY_VERIFY(!player->isPlaying());
        // Read only after the player has stopped, so the position no longer moves by itself and
        // the arrow keys can be checked to the millisecond: ten seconds forward, then ten back to
        // exactly this value.
        const qint64 before = player->position();
        QTest::keyClick(m_window, Qt::Key_Right);
        QCOMPARE(player->position(), before + 10000);
        QTest::keyClick(m_window, Qt::Key_Left);
        QCOMPARE(player->position(), before);
        // [ and ] step the speed by a tenth, never past the dialog's ends.
        QCOMPARE(player->speed(), 1.0);
        QTest::keyClick(m_window, Qt::Key_BracketRight);
        QTRY_COMPARE(player->speed(), 1.1);
        // More presses than needed, to reach the limit: from 1.1, twelve steps would give 2.3, but
        // the speed must stop at 2.0. The twenty steps down from there would reach 0.0 and must
        // stop at 0.5.
        for (int i = 0; i < 12; ++i)
            QTest::keyClick(m_window, Qt::Key_BracketRight);
        QTRY_COMPARE(player->speed(), 2.0);
        for (int i = 0; i < 20; ++i)
            QTest::keyClick(m_window, Qt::Key_BracketLeft);
        QTRY_COMPARE(player->speed(), 0.5);
        player->setSpeed(1.0);

        // The volume dialog takes the keyboard while it shows: the arrows move its slider
        // (not the position) and Esc closes it, leaving the page as it was.
        player->seek(30000);
        QTRY_VERIFY(qAbs(player->position() - 30000) < 1000);
        const double volume = player->volume();
        UiTest::click(UiTest::findItem(page, QStringLiteral("volumeButton")));
        QTRY_VERIFY(UiTest::findItem(m_window, QStringLiteral("dialogSlider")));
        QTest::qWait(300); // the dialog's entrance
        QTest::keyClick(m_window, Qt::Key_Left);
        QTRY_COMPARE(player->volume(), volume - 0.1);
        // Tells which of the two got the key. Had Left reached the page, the position would have
        // dropped from about 30000 to about 20000, well under this bound.
        QVERIFY2(player->position() > 25000, qPrintable(QString::number(player->position())));
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!UiTest::findItem(m_window, QStringLiteral("dialogSlider")));
        // Lets the window come to rest first, so that a page also closed by Esc would be gone by
        // the time the next line looks for it.
        QVERIFY(UiTest::settle(m_window));
        QVERIFY(UiTest::findItem(m_window, QStringLiteral("listenPage")));
        player->setVolume(volume);

        UiTest::click(UiTest::findItem(page, QStringLiteral("playButton")));
        QTRY_VERIFY(player->isPlaying());
        UiTest::click(UiTest::findItem(page, QStringLiteral("forward30Button")));
        QTRY_VERIFY(player->position() >= before + 30000);
    }

    void transcriptFollowsUntilTheTextIsPressed()
    {
        QQuickItem *page = pushPage();
        QVERIFY(page);
        auto *listen = find<ListenPageState>(page, QStringLiteral("listenState"));
        QVERIFY(listen);
        QTRY_VERIFY_WITH_TIMEOUT(listen->player()->hasSource() && listen->player()->isPlaying(), 10000);
        listen->player()->pause(); // the test plays the positions itself
        QTRY_VERIFY(!listen->player()->isPlaying());
        UiTest::click(UiTest::findItem(page, QStringLiteral("transcriptToggle")));
        // The state object appears only after the toggle is clicked, so it is waited for, and then
        // its status as well, since the transcript file is read asynchronously.
        QTRY_VERIFY(page->findChild<TranscriptState *>(QStringLiteral("transcriptState")));
        auto *transcript = page->findChild<TranscriptState *>(QStringLiteral("transcriptState"));
        QTRY_COMPARE(transcript->status(), TranscriptState::Status::Ready);
        QQuickItem *list = UiTest::findItem(page, QStringLiteral("transcriptList"));
        QVERIFY(list);
        QTRY_VERIFY(list->height() > 100);

        // Signed distance in pixels from the middle of the list to the middle of the current
        // word's line. The delegate's y counts from the top of the content, so contentY is taken
        // off to get a place in the view: with y 1200, line centre 110, contentY 1000 and height
        // 600, the result is 1200 + 110 - 1000 - 300 = 10.
        const auto anchorOffsetFromMiddle = [&] {
            const int row = transcript->lines()->rowOfSegment(transcript->currentSegment());
            QQuickItem *delegate = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, delegate), Q_ARG(int, row));
            // A list makes delegates only for rows in or near the view. If the current row has
            // none it is far off, and the huge value fails the caller's limit of 30.
            if (!delegate)
                return 1e9;
            QRectF rect;
            QMetaObject::invokeMethod(delegate, "textRectangleAt", Q_RETURN_ARG(QRectF, rect),
                                      Q_ARG(QVariant, transcript->lines()->anchorPositionInRow()));
            const double contentY = list->property("contentY").toDouble();
            return delegate->y() + rect.center().y() - contentY - list->height() / 2;
        };

        // 36000 is a multiple of 16, so the last step lands exactly on it and the current word is
        // 360. The later stream from 36000 to 50000 also ends exactly, on word 500.
        for (qint64 position = 0; position <= 36000; position += 16)
            transcript->positionEventHandler(position); // a 16 ms position stream over 36 s
        QCOMPARE(transcript->currentSegment(), 360);
        QVERIFY(transcript->following());
        QVERIFY2(std::abs(anchorOffsetFromMiddle()) < 30, qPrintable(QString::number(anchorOffsetFromMiddle())));
        shoot(QStringLiteral("listen-transcript"));

        QQuickItem *follow = UiTest::findItem(page, QStringLiteral("followButton"));
        // Either state is accepted while following: the button not created at all, or created but
        // hidden.
        QVERIFY(!follow || !follow->isVisible());
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier,
                          list->mapToScene(QPointF(list->width() / 2, list->height() / 3)).toPoint());
        QVERIFY(!transcript->following());
        // Remembered right after the press. The stream below moves the current word on by 140, so
        // an unchanged contentY shows that the list really stopped following and was not just
        // waiting for the next line.
        const double stoppedAt = list->property("contentY").toDouble();
        for (qint64 position = 36000; position <= 50000; position += 16)
            transcript->positionEventHandler(position);
        QCOMPARE(transcript->currentSegment(), 500);
        QCOMPARE(list->property("contentY").toDouble(), stoppedAt); // it stays where the reader is
        QTRY_VERIFY(UiTest::findItem(page, QStringLiteral("followButton")));
        shoot(QStringLiteral("listen-transcript-not-following"));

        UiTest::click(UiTest::findItem(page, QStringLiteral("followButton")));
        QVERIFY(transcript->following());
        // Checked with no retry: once the click has returned, the list must already be centred on
        // the current word again, though no new position has arrived.
        QVERIFY2(std::abs(anchorOffsetFromMiddle()) < 30, qPrintable(QString::number(anchorOffsetFromMiddle())));
    }

    void dragSelectionAcrossParagraphsBecomesAHighlight()
    {
        QQuickItem *page = pushPage();
        QVERIFY(page);
        auto *listen = find<ListenPageState>(page, QStringLiteral("listenState"));
        QVERIFY(listen);
        QTRY_VERIFY_WITH_TIMEOUT(listen->player()->hasSource() && listen->player()->isPlaying(), 10000);
        listen->player()->pause();
        UiTest::click(UiTest::findItem(page, QStringLiteral("transcriptToggle")));
        QTRY_VERIFY(page->findChild<TranscriptState *>(QStringLiteral("transcriptState")));
        auto *transcript = page->findChild<TranscriptState *>(QStringLiteral("transcriptState"));
        QTRY_COMPARE(transcript->status(), TranscriptState::Status::Ready);
        QQuickItem *list = UiTest::findItem(page, QStringLiteral("transcriptList"));
        QQuickItem *first = nullptr;
        QQuickItem *second = nullptr;
        // Rows 1 and 2 are the second and third paragraphs. Playback was paused near the start, so
        // they should be in view; a row without a delegate gives null, which the check below
        // catches.
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, first), Q_ARG(int, 1));
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, second), Q_ARG(int, 2));
        QVERIFY(first && second);

        // From the middle of the second paragraph's first line to the third paragraph's.
        const QPoint from = first->mapToScene(QPointF(first->width() / 2, 8)).toPoint();
        const QPoint to = second->mapToScene(QPointF(second->width() / 2, 8)).toPoint();
        QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, from);
        // A stop halfway makes this a drag with more than one move, as a real pointer would send,
        // instead of a single jump to the end point.
        QTest::mouseMove(m_window, (from + to) / 2);
        QTest::mouseMove(m_window, to);
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, to);
        QVERIFY(!transcript->following());
        QVERIFY(transcript->hasSelection());
        const QString selected = transcript->selectedText();
        QVERIFY2(selected.size() > 200, qPrintable(selected)); // more than a paragraph
        // The selection is one range drawn by two text items: it must run to the very end of the
        // first paragraph and start at position 0 of the second, with no gap at the border.
        QCOMPARE(first->property("selectionEnd").toInt(), first->property("length").toInt());
        QVERIFY(second->property("selectionStart").toInt() == 0 && second->property("selectionEnd").toInt() > 0);
        shoot(QStringLiteral("listen-transcript-selection"));

        // Twenty pixels left of where the drag ended, so the right click falls on selected text.
        QTest::mouseClick(m_window, Qt::RightButton, Qt::NoModifier, to - QPoint(20, 0));
        QObject *menu = page->findChild<QObject *>(QStringLiteral("transcriptMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool()); // its opening animation has ended
        QVERIFY(UiTest::findItem(m_window, QStringLiteral("highlightItem")));
        QQuickItem *action = UiTest::findItem(m_window, QStringLiteral("highlightItem"));
        QCOMPARE(action->property("text").toString(), QStringLiteral("Highlight"));
        shoot(QStringLiteral("listen-transcript-menu"));
        const qsizetype before = m_highlights->getHighlights(audiobook().fileName).size();
        UiTest::click(action);
        QTRY_COMPARE_WITH_TIMEOUT(m_highlights->getHighlights(audiobook().fileName).size(), before + 1, 10000);
        const auto made = m_highlights->getHighlights(audiobook().fileName).first(); // the newest
        // The selected text is trimmed because words carry a leading space, and the highlight has
        // to contain it, not equal it.
        QVERIFY2(made->text.contains(selected.trimmed()), qPrintable(made->text));
        QVERIFY(!transcript->hasSelection());
        shoot(QStringLiteral("listen-transcript-highlighted"));
        syncWaitDelete(made->position);
    }

    // What the view draws for the bucket's word on the transcript: the words only once it
    // is there, a machine-made one under its note.
    void transcriptSaysHowItStands_data()
    {
        QTest::addColumn<int>("state"); // TranscriptStatus::State
        // What this holds depends on the state: the percentage for Pending, the source for Ready
        // and the language code for Failed, so "40" is shown as "40%" and "nl" as "Dutch".
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("shown"); // the item drawn in the transcript's place, or above it
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("words");
        QTest::newRow("being made") << int(TranscriptStatus::State::Pending) << "40" << "transcriptPendingText"
                                    << QStringLiteral("Making transcript\u2026 40%") << false;
        QTest::newRow("machine-made") << int(TranscriptStatus::State::Ready) << "recognition" << "machineMadeNote"
                                      << "Transcript made automatically; it may contain mistakes" << true;
        QTest::newRow("no model for the language")
            << int(TranscriptStatus::State::Failed) << "nl" << "failureText"
            << "No transcript: Korvel can make transcripts for English only; this book is in Dutch." << false;
    }
    void transcriptSaysHowItStands()
    {
        QFETCH(int, state);
        QFETCH(QString, detail);
        QFETCH(QString, shown);
        QFETCH(bool, words);
        TranscriptStatus status;
        status.state = TranscriptStatus::State(state);
        if (status.state == TranscriptStatus::State::Pending)
            status.progress = detail.toInt();
        else if (status.state == TranscriptStatus::State::Ready)
            status.source = detail;
        else
            status = {TranscriptStatus::State::Failed, {}, -1, QStringLiteral("unsupported-language"), detail};
        // The failure logs a warning, which init would otherwise turn into a test failure. An
        // ignored message is also an expected one: the row fails if the warning never comes.
        if (status.state == TranscriptStatus::State::Failed)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^The transcript could not be made")));
        // The current services are copied and only the status function is replaced, so files,
        // audio and providers stay as the other tests have them. The copy must be installed before
        // the view is created below.
        const ListenServices plain = ListenServices::current();
        ListenServices services = plain;
        services.transcriptStatus = [status](QString) -> QCoro::Task<TranscriptStatus> { co_return status; };
        ListenServices::install(services);
        // Restores the services even when a check returns early. It is declared before the view,
        // so the view is destroyed first and never sees the services change back.
        const auto restore = qScopeGuard([plain] { ListenServices::install(plain); });

        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/qt/qml/Korvel/Listening/widget/Transcript.qml")));
        std::unique_ptr<QObject> object(
            component.createWithInitialProperties({{QStringLiteral("book"), QVariant::fromValue(audiobook())}}));
        auto *view = qobject_cast<QQuickItem *>(object.get());
        QVERIFY2(view, qPrintable(component.errorString()));
        view->setParentItem(m_window->contentItem());
        view->setSize(QSizeF(600, 600));
        QTRY_VERIFY(UiTest::findItem(view, shown));
        // QTEST compares with the "text" column of the current row, which is why that column is
        // not fetched above.
        QTEST(UiTest::findItem(view, shown)->property("text").toString(), "text");
        QQuickItem *list = UiTest::findItem(view, QStringLiteral("transcriptList"));
        // Checks both ways: the list must exist when words are expected and must be absent when
        // they are not.
        QCOMPARE(list != nullptr, words);
        if (words) {
            QQuickItem *note = UiTest::findItem(view, shown);
            // Both edges are turned into scene coordinates, since the note and the list may have
            // different parents. The top of the list must not lie above the bottom of the note, so
            // the note never covers the first words.
            QVERIFY(list->mapToScene(QPointF(0, 0)).y() >= note->mapToScene(QPointF(0, note->height())).y());
        }
        QVERIFY(!UiTest::findItem(view, QStringLiteral("transcriptProgress")));
        QVERIFY(!UiTest::findItem(view, QStringLiteral("retryButton")));
        QVERIFY(UiTest::waitForFrame(m_window));
        // The row's name becomes the file name with spaces replaced, for example
        // "transcript-being-made", so each row gets its own picture.
        shoot(QStringLiteral("transcript-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    }

    // Removes the services while the providers they point to still exist; the members are
    // destroyed only after this.
    void cleanupTestCase() { ListenServices::install(std::nullopt); }
};

QTEST_MAIN(TestListenViews)
#include "tst_listen_views.moc"
