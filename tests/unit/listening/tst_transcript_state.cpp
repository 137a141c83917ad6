// The transcript view's state over a scripted library: following a position stream and
// when it stops, highlights made from and removed through a selection (with and without
// the anchor in the text), e-ink colours, a line that does not parse, and one read of the
// file however often the highlights change.
#include "scripted_library.h"

#include "core/clock.h"
#include "core/keep_awake.h"
#include "core/preferences_store.h"
#include "provider/highlight_provider.h"
#include "provider/settings_provider.h"
#include "screens/listen/widget/transcript_lines.h"
#include "screens/listen/widget/transcript_state.h"
#include "service/settings_service.h"

#include <QCoroTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// "Hello" 0-5, " big" 5-9, " Hello, world" 9-22, " of" 22-25, " words." 25-32.
const QByteArray kTranscript = "0.5,0.9,Hello\n1.0,1.4, big\n1.5,1.9, Hello, world\n2.0,2.4, of\r\n2.5,2.9, words.";
// The anchor is one zero-width space placed before the bold word. It takes up a position in the
// shown row, so positions after it are one higher than in the transcript text.
const QString kAnchorAndBold = QStringLiteral("\u200B<span style=\"font-weight:700\">");

} // namespace

// The providers are rebuilt by init(), and a state holds plain pointers to them through its
// services. States are therefore local to a test and are gone before the next init() replaces what
// they point to.
class TestTranscriptState : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::shared_ptr<ScriptedLibrary> m_library;
    std::unique_ptr<HighlightProvider> m_highlights;
    std::unique_ptr<SettingsProvider> m_settings;
    // Counts calls to getFile, failed ones included.
    int m_fileReads = 0;
    // Looked at after the delay in getFile, so it can be switched between a failed load and a
    // retry.
    bool m_fileFails = false;

    // Writes the transcript to disk and returns services that serve it. The highlight and settings
    // pointers are not owned, so call this after init() and again if m_highlights is replaced.
    ListenServices services(const QByteArray &transcript)
    {
        // Named by the hash of the content, so different transcripts get files of their own and
        // the same one is simply rewritten.
        const QString path = m_dir.filePath(QStringLiteral("transcript-%1").arg(qHash(transcript)));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(transcript) != transcript.size())
            qFatal("the transcript fixture could not be written");
        ListenServices services;
        // The captures live in the lambda object, not in the coroutine, so the function has to
        // stay alive until a fetch it started has finished.
        services.getFile = [this, path](QString key) -> QCoro::Task<QString> {
            ++m_fileReads;
            // Suspends so that loading takes a turn of the event loop, as a real download would,
            // and the Loading status can be seen.
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            if (m_fileFails)
                throw std::runtime_error("HTTP 404 NoSuchKey: The specified key does not exist.");
            // Asking for the audio key or an empty key by mistake ends in an error instead of
            // quietly getting the transcript.
            if (key != QLatin1String("v1/u/book.mp3.transcript"))
                throw std::runtime_error("no such object");
            co_return path;
        };
        services.highlights = m_highlights.get();
        services.settings = m_settings.get();
        services.clock = Clock::system();
        return services;
    }

    static Book book(bool withTranscript = true)
    {
        Book book;
        book.title = QStringLiteral("Welcome");
        book.author = QStringLiteral("The Team");
        book.fileName = QStringLiteral("book.mp3");
        book.bookFileKey = QStringLiteral("v1/u/book.mp3");
        book.type = BookType::MP3;
        if (withTranscript)
            book.transcriptFileKey = QStringLiteral("v1/u/book.mp3.transcript");
        return book;
    }

    // Returns as soon as the status is no longer Loading, which includes Failed; a test that needs
    // Ready has to check for it. aLineThatIsNotTimesShowsTheError relies on this.
    std::unique_ptr<TranscriptState> readyState(const QByteArray &transcript = kTranscript)
    {
        auto state = std::make_unique<TranscriptState>(services(transcript));
        state->setBook(QVariant::fromValue(book()));
        state->start();
        // The wait runs the event loop, which the fetch needs to finish. A timeout is fatal
        // because QVERIFY cannot be used in a function that returns a value.
        if (!QTest::qWaitFor([&] { return state->status() != TranscriptState::Status::Loading; }, 5000))
            qFatal("the transcript never loaded");
        return state;
    }

    // Row 0 is enough for kTranscript, whose five segments are shown together in one row.
    QString html(const TranscriptState &state, int row = 0)
    {
        return state.lines()->data(state.lines()->index(row), TranscriptLines::HtmlRole).toString();
    }

private slots:
    void init()
    {
        m_library = std::make_shared<ScriptedLibrary>();
        m_library->delayMs = 5;
        m_highlights = std::make_unique<HighlightProvider>(m_library);
        // Highlights are loaded before a test begins, so a state made in it waits for nothing but
        // the file.
        QTRY_VERIFY(m_highlights->isLoaded());
        // A preferences file per test function keeps the e-ink mode switched on in one test from
        // reaching the others.
        m_settings = std::make_unique<SettingsProvider>(std::make_shared<SettingsService>(
            PreferencesStore::openFile(m_dir.filePath(QStringLiteral("prefs-%1.ini").arg(QTest::currentTestFunction())))));
        m_settings->loadSettings();
        m_fileReads = 0;
        m_fileFails = false;
    }

    void followsThePositionStreamUntilATextPress()
    {
        const auto state = readyState();
        QCOMPARE(state->status(), TranscriptState::Status::Ready);
        QVERIFY(!html(*state).contains(kAnchorAndBold));
        QSignalSpy scrolls(state.get(), &TranscriptState::scrollToAnchor);

        // 1000 ms is exactly the start of " big", so the start of a segment counts as inside it.
        state->positionEventHandler(1000);
        QCOMPARE(state->currentSegment(), 1);
        QVERIFY2(html(*state).contains(kAnchorAndBold + QStringLiteral(" big</span>")), qPrintable(html(*state)));
        QCOMPARE(scrolls.count(), 1);
        QCOMPARE(scrolls.last(), (QVariantList{0, 5})); // the anchor is where " big" starts
        QVERIFY(state->scrollWatch());

        state->positionEventHandler(1300); // the same word: nothing to do
        state->positionEventHandler(1450); // between words: the current word stays
        QCOMPARE(state->currentSegment(), 1);
        QCOMPARE(scrolls.count(), 1);

        state->positionEventHandler(1500);
        QCOMPARE(state->currentSegment(), 2);
        // "Hello" has 5 characters and " big" has 4, so " Hello, world" starts at 9. The anchor
        // itself is not counted.
        QCOMPARE(scrolls.last(), (QVariantList{0, 9}));

        state->pointerPressed();
        QVERIFY(!state->following());
        // Both the anchor and the bold go once following stops, so positions in the row are those
        // of the plain text again.
        QVERIFY(!html(*state).contains(QChar(0x200B)));
        QVERIFY(!html(*state).contains(QLatin1String("font-weight:700")));
        state->positionEventHandler(2100);
        QCOMPARE(state->currentSegment(), 3); // still tracked, not shown, not scrolled to
        QCOMPARE(scrolls.count(), 2);

        state->followTranscript();
        QVERIFY(state->following());
        // Following again scrolls at once to the segment tracked meanwhile, at 22, without waiting
        // for the next position event.
        QCOMPARE(scrolls.count(), 3);
        QCOMPARE(scrolls.last(), (QVariantList{0, 22}));
        QVERIFY(html(*state).contains(kAnchorAndBold + QStringLiteral(" of</span>")));
    }

    void aScrollStopsFollowingOnlyAfterTheFirstAutomaticScroll()
    {
        const auto state = readyState();
        state->scrollStarted(); // a wheel before any automatic scroll
        QVERIFY(state->following());
        // 600 ms falls in "Hello" and causes the first automatic scroll; from then on a scroll by
        // the user ends following.
        state->positionEventHandler(600);
        state->scrollStarted();
        QVERIFY(!state->following());
    }

    // Following is off and nothing has been spoken, so the row has no anchor and positions map
    // straight onto the text.
    void highlightsASelectionAndRemovesIt()
    {
        const auto state = readyState();
        state->pointerPressed();
        state->beginSelection(0, 10); // the "H" of " Hello, world"
        state->extendSelection(0, 24); // inside " of"
        // Characters 10 to 24: the 12 of "Hello, world" up to 22, then " o". The selected text is
        // cut to the character, unlike the highlight made from it.
        QCOMPARE(state->selectedText(), QStringLiteral("Hello, world o"));
        QCOMPARE(state->menuAction(), QStringLiteral("Highlight"));
        // The spy is set up before the action so that the signal cannot be missed; the change
        // arrives after the library's delay.
        QSignalSpy changed(m_highlights.get(), &HighlightProvider::changed);
        state->triggerMenuAction();
        QVERIFY(!state->hasSelection());
        QVERIFY(changed.wait(5000));

        const auto stored = m_highlights->getHighlights(QStringLiteral("book.mp3"));
        QCOMPARE(stored.size(), 1);
        const auto *span = dynamic_cast<const DurationHighlight *>(stored.first().get());
        QVERIFY(span);
        // The highlight grows to whole segments: from the start of the third, 1500, to the end of
        // the fourth, 2400.
        QCOMPARE(span->startMillis, 1500);
        QCOMPARE(span->endMillis, 2400);
        QCOMPARE(span->position, QStringLiteral("(1500,2400)"));
        // The leading space skipped by the selection is back, and the carriage return that ends
        // the " of" line is not part of the text.
        QCOMPARE(span->text, QStringLiteral(" Hello, world of"));
        QCOMPARE(span->title, QStringLiteral("Welcome"));
        QCOMPARE(span->author, QStringLiteral("The Team"));
        QVERIFY2(html(*state).contains(QStringLiteral("<span style=\"background-color:rgba(255,235,59,0.50)\"> Hello, "
                                                      "world of</span>")),
                 qPrintable(html(*state)));

        // The middle of one highlighted word offers removing the whole highlight.
        state->beginSelection(0, 23);
        state->extendSelection(0, 24);
        QCOMPARE(state->menuAction(), QStringLiteral("Remove Highlight"));
        state->triggerMenuAction();
        QVERIFY(changed.wait(5000));
        // The highlight is deleted by its full position, although just one character of it was
        // selected.
        QCOMPARE(m_library->calls.last(), QStringLiteral("deleteHighlight (1500,2400)"));
        QVERIFY(m_highlights->getHighlights(QStringLiteral("book.mp3")).isEmpty());
        QVERIFY(!html(*state).contains(QLatin1String("background-color")));
        QCOMPARE(m_fileReads, 1); // highlights changed twice, the file was read once
    }

    void selectionMapsThroughTheAnchor_data()
    {
        QTest::addColumn<qint64>("spoken");   // -1: no word spoken yet
        QTest::addColumn<int>("from");        // positions in the shown row
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("position"); // of the highlight made
        QTest::newRow("just opened, nothing spoken: the first word") << qint64(-1) << 0 << 5 << "(500,900)";
        // The anchor sits at 9, so shown positions 10 to 23 are 9 to 22 in the text, exactly "
        // Hello, world".
        QTest::newRow("behind the anchor: the current word") << qint64(1600) << 10 << 23 << "(1500,1900)";
        // The anchor is at 25, before " words.", so 5 to 9 needs no shift and is " big".
        QTest::newRow("before the anchor: unchanged") << qint64(2600) << 5 << 9 << "(1000,1400)";
        // Taking one off both ends gives 8 to 10, which touches " big" and " Hello, world", so the
        // highlight runs from 1000 to 1900.
        QTest::newRow("starting on the anchor: the word before it") << qint64(1600) << 9 << 11 << "(1000,1900)";
    }

    void selectionMapsThroughTheAnchor()
    {
        QFETCH(qint64, spoken);
        QFETCH(int, from);
        QFETCH(int, to);
        const auto state = readyState();
        // With -1 no position is sent, so there is no current word and no anchor in the row.
        if (spoken >= 0)
            state->positionEventHandler(spoken);
        // pointerPressed() is left out here, because it would end following and remove the anchor
        // this test is about.
        QVERIFY(state->following());
        state->beginSelection(0, from);
        state->extendSelection(0, to);
        QCOMPARE(state->menuAction(), QStringLiteral("Highlight"));
        QSignalSpy changed(m_highlights.get(), &HighlightProvider::changed);
        state->triggerMenuAction();
        QVERIFY(changed.wait(5000));
        QTEST(m_highlights->getHighlights(QStringLiteral("book.mp3")).first()->position, "position");
    }

    void eInkModeHighlightsInRed()
    {
        const auto state = readyState();
        state->beginSelection(0, 0);
        state->extendSelection(0, 5);
        QSignalSpy changed(m_highlights.get(), &HighlightProvider::changed);
        state->triggerMenuAction();
        QVERIFY(changed.wait(5000));
        QVERIFY(html(*state).contains(QLatin1String("rgba(255,235,59,0.50)")));
        // The highlight already made changes colour at once: the row is read right after the
        // switch, with no wait and no reload.
        m_settings->updateEInkMode(true);
        QVERIFY2(html(*state).contains(QLatin1String("background-color:rgba(244,67,54,0.50)")), qPrintable(html(*state)));
    }

    void aLineThatIsNotTimesShowsTheError()
    {
        // Registered before the state is made, since the warning comes while the transcript loads.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be shown.*Invalid double")));
        // The first line is valid, so this also shows that one bad line fails the transcript as a
        // whole.
        const auto state = readyState("0,1,a\nfoo,2, b");
        QCOMPARE(state->status(), TranscriptState::Status::Failed);
        QVERIFY2(state->errorText().startsWith(QLatin1String("Invalid double")), qPrintable(state->errorText()));
        QVERIFY(state->errorText().contains(QLatin1String("foo")));
    }

    // A transcript that cannot be had is a message, never a spinner for ever; one that
    // could not be downloaded can be tried again.
    void aTranscriptThatCannotBeHadSaysSo_data()
    {
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("retryable");
        QTest::newRow("no transcript") << false << "This audiobook has no transcript." << false;
        QTest::newRow("download failed")
            << true << "The transcript could not be downloaded: HTTP 404 NoSuchKey: The specified key does not exist."
            << true;
    }
    void aTranscriptThatCannotBeHadSaysSo()
    {
        QFETCH(bool, withKey);
        QFETCH(bool, retryable);
        // Set for both rows, but without a key the file is never asked for, so it only affects the
        // failed download.
        m_fileFails = true;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^(No transcript available|The transcript could not be fetched)")));
        TranscriptState state(services(kTranscript));
        state.setBook(QVariant::fromValue(book(withKey)));
        state.start();
        QTRY_COMPARE(state.status(), TranscriptState::Status::Unavailable);
        QTEST(state.errorText(), "text");
        QCOMPARE(state.retryable(), retryable);

        // The file can be had from here on, so what retry() does depends on the state alone.
        m_fileFails = false;
        state.retry();
        if (retryable)
            QTRY_COMPARE(state.status(), TranscriptState::Status::Ready);
        else
            QCOMPARE(state.status(), TranscriptState::Status::Unavailable);
        // The failed read and the retry make two. Without a key, neither start() nor retry() asks
        // for the file.
        QCOMPARE(m_fileReads, withKey ? 2 : 0);
    }

    void keepsTheScreenAwakeWhileShown()
    {
        // Compared with the count before, not with zero, so holders from elsewhere in the process
        // do not matter.
        const int before = KeepAwake::holders();
        {
            const auto state = readyState();
            QCOMPARE(KeepAwake::holders(), before + 1);
        }
        // The inner block has destroyed the state, which must give up its hold.
        QCOMPARE(KeepAwake::holders(), before);
    }

    void waitsForTheHighlightsToLoad()
    {
        m_library->delayMs = 300;
        // The provider from init() is already loaded, so a new one is made with the longer delay
        // and, unlike there, not waited for.
        m_highlights = std::make_unique<HighlightProvider>(m_library);
        TranscriptState state(services(kTranscript));
        state.setBook(QVariant::fromValue(book()));
        state.start();
        // 100 ms lies well between the file's 5 ms and the highlights' 300 ms.
        QTest::qWait(100);
        QCOMPARE(state.status(), TranscriptState::Status::Loading); // the file is read, highlights are not
        QTRY_COMPARE(state.status(), TranscriptState::Status::Ready);
    }
};

QTEST_MAIN(TestTranscriptState)
#include "tst_transcript_state.moc"
