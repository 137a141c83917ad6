// The transcript view's state over a scripted library: following a position stream and
// when it stops, highlights made from and removed through a selection (with and without
// the anchor in the text), e-ink colours, a line that does not parse, one read of the
// file however often the highlights change, and the transcript's state as a scripted
// bucket tells it (being made, failed, machine-made, made again).
#include "scripted_library.h"
#include "sync_wait.h"

#include "core/clock.h"
#include "core/keep_awake.h"
#include "core/preferences_store.h"
#include "provider/book_provider.h"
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
// U+200B takes no width on screen but counts as one character, so while it stands in the row,
// shown positions from the current word onward are one higher than the text offsets listed above.
const QString kAnchorAndBold = QStringLiteral("\u200B<span style=\"font-weight:700\">");

// The meaning of detail depends on the state: the source of a Ready transcript, the error code of
// a Failed one, the error text of an Unknown one. For Pending and None it is dropped. The default
// progress of -1 stands for no share given.
TranscriptStatus statusOf(TranscriptStatus::State state, QString detail = {}, QString language = {}, int progress = -1)
{
    TranscriptStatus status;
    status.state = state;
    status.progress = progress;
    if (state == TranscriptStatus::State::Ready) {
        status.source = detail;
        // The tag is derived from the source, so "recognition" and "alignment" count as two
        // different objects while the same source given twice counts as the same one. The reload
        // tests lean on this.
        status.etag = "\"" + detail.toLatin1() + "\"";
    } else if (state == TranscriptStatus::State::Failed) {
        status.errorCode = detail;
        status.language = language;
    } else if (state == TranscriptStatus::State::Unknown) {
        status.error = detail;
    }
    return status;
}
using State = TranscriptStatus::State;

} // namespace

// Columns of a data table are stored through QMetaType, and the "script" column below is a QList
// of this type.
Q_DECLARE_METATYPE(TranscriptStatus)

class TestTranscriptState : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Shared with the highlight provider, so a test can change the delay or read the recorded
    // calls while the provider is using it.
    std::shared_ptr<ScriptedLibrary> m_library;
    // Handed to the services as a raw pointer, as is the settings provider, so a TranscriptState
    // has to be gone before init() replaces them for the next test or row.
    std::unique_ptr<HighlightProvider> m_highlights;
    std::unique_ptr<SettingsProvider> m_settings;
    // Counts attempts, not successes: it goes up before the scripted failure is thrown.
    int m_fileReads = 0;
    bool m_fileFails = false;
    // What the bucket answers, one per question; the last one again once the rest are used.
    QList<TranscriptStatus> m_statuses;
    // Doubles as the index into m_statuses, so setting it to 0 also starts the script over.
    int m_statusCalls = 0;

    // With a scripted bucket that is asked again after 10, 20, 40, 40... ms.
    ListenServices servicesWithStatus(const QByteArray &transcript)
    {
        // The this-> is needed: the new variable's name is already in scope in its own initialiser
        // and hides the method.
        ListenServices services = this->services(transcript);
        // The key is taken by value because the coroutine outlives the call that started it. The
        // captured pointer lives in the closure, not in the coroutine's frame, so the stored
        // function has to stay alive until the answer is given.
        services.transcriptStatus = [this](QString key) -> QCoro::Task<TranscriptStatus> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
            if (key != QLatin1String("v1/u/book.mp3.transcript"))
                throw std::runtime_error("no such object");
            // Counted after the pause and the key check, so a question still on its way or asked
            // for another key does not use up an answer.
            const int call = m_statusCalls++;
            // Clamped to the last entry: with two answers, calls 0, 1 and 2 get entries 0, 1 and
            // 1. With an empty script the index is -1, for which value() gives a default-made
            // status instead of asserting.
            co_return m_statuses.value(std::min<qsizetype>(call, m_statuses.size() - 1));
        };
        services.transcriptRecheckMs = 10;
        services.transcriptRecheckMaxMs = 40;
        return services;
    }

    // Writes the transcript to a real file and scripts its download. The status question is left
    // unset here; servicesWithStatus() adds it for the tests about the bucket's answers. Call this
    // after m_highlights and m_settings have their final values, since the raw pointers are taken
    // at this moment.
    ListenServices services(const QByteArray &transcript)
    {
        // Named by content, so rows using the same transcript write the same file again, and a
        // test with its own text does not disturb it.
        const QString path = m_dir.filePath(QStringLiteral("transcript-%1").arg(qHash(transcript)));
        QFile file(path);
        // QVERIFY returns without a value, so it cannot be used in a function that returns one; a
        // missing fixture ends the run instead.
        if (!file.open(QIODevice::WriteOnly) || file.write(transcript) != transcript.size())
            qFatal("the transcript fixture could not be written");
        ListenServices services;
        services.getFile = [this, path](QString key) -> QCoro::Task<QString> {
            // Before the pause and the throws, so that a failed download followed by a retry
            // counts as 2.
            ++m_fileReads;
            // The pause makes the download finish from the event loop, as a real one would, not
            // inside start().
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            // This text reaches the user's message word for word; the "download failed" row
            // expects it after its prefix.
            if (m_fileFails)
                throw std::runtime_error("HTTP 404 NoSuchKey: The specified key does not exist.");
            if (key != QLatin1String("v1/u/book.mp3.transcript"))
                throw std::runtime_error("no such object");
            co_return path;
        };
        services.highlights = m_highlights.get();
        services.settings = m_settings.get();
        services.clock = Clock::system();
        return services;
    }

    // The file name is the key under which the tests look up highlights, and title and author are
    // expected again in the stored highlight. Without a transcript the key is left unset.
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

    // Runs the event loop until loading has ended, in success or in failure: the test with the
    // malformed line gets its Failed state from here too. The caller owns the state and must drop
    // it before the providers go.
    std::unique_ptr<TranscriptState> readyState(const QByteArray &transcript = kTranscript)
    {
        auto state = std::make_unique<TranscriptState>(services(transcript));
        state->setBook(QVariant::fromValue(book()));
        state->start();
        // Waits for anything but Loading, so a load that fails returns at once and does not use up
        // the 5 seconds.
        if (!QTest::qWaitFor([&] { return state->status() != TranscriptState::Status::Loading; }, 5000))
            qFatal("the transcript never loaded");
        return state;
    }

    // The fixture's words are all looked up in row 0, whose markup holds the bold of the spoken
    // word and the highlight backgrounds together.
    QString html(const TranscriptState &state, int row = 0)
    {
        return state.lines()->data(state.lines()->index(row), TranscriptLines::HtmlRole).toString();
    }

private slots:
    // Qt Test runs this before each test function and also before each row of a data-driven one,
    // so counters, scripts and highlights do not leak from row to row.
    void init()
    {
        m_library = std::make_shared<ScriptedLibrary>();
        m_library->delayMs = 5;
        m_highlights = std::make_unique<HighlightProvider>(m_library);
        // The highlights load asynchronously and the transcript stays in Loading until they are
        // there, so waiting here keeps that delay out of the other tests.
        QTRY_VERIFY(m_highlights->isLoaded());
        // One file per test function: m_dir lives as long as the test object, and a shared file
        // would carry the e-ink setting written by one test into the others. Rows of the same
        // function do share theirs.
        m_settings = std::make_unique<SettingsProvider>(std::make_shared<SettingsService>(
            PreferencesStore::openFile(m_dir.filePath(QStringLiteral("prefs-%1.ini").arg(QTest::currentTestFunction())))));
        m_settings->loadSettings();
        m_fileReads = 0;
        m_fileFails = false;
        m_statuses.clear();
        m_statusCalls = 0;
    }

    // Walks the position through the words at 1.0, 1.5 and 2.0 seconds. The number of scrolls
    // shows which events count as a new word, and which do not because the word is the same, there
    // is a gap, or following has ended.
    void followsThePositionStreamUntilATextPress()
    {
        const auto state = readyState();
        QCOMPARE(state->status(), TranscriptState::Status::Ready);
        QVERIFY(!html(*state).contains(kAnchorAndBold));
        QSignalSpy scrolls(state.get(), &TranscriptState::scrollToAnchor);

        QCOMPARE(state->currentWord(), QString());
        // Positions are in milliseconds and the file's times in seconds; 1000 is exactly the start
        // of " big", so a word's start belongs to it.
        state->positionEventHandler(1000);
        QCOMPARE(state->currentSegment(), 1);
        QCOMPARE(state->currentWord(), QStringLiteral("big")); // what a screen reader is given
        QVERIFY2(html(*state).contains(kAnchorAndBold + QStringLiteral(" big</span>")), qPrintable(html(*state)));
        QCOMPARE(scrolls.count(), 1);
        QCOMPARE(scrolls.last(), (QVariantList{0, 5})); // the anchor is where " big" starts
        QVERIFY(state->scrollWatch());

        state->positionEventHandler(1300); // the same word: nothing to do
        state->positionEventHandler(1450); // between words: the current word stays
        QCOMPARE(state->currentSegment(), 1);
        QCOMPARE(scrolls.count(), 1);

        // The third word starts at text offset 5 + 4 = 9, after "Hello" and " big".
        state->positionEventHandler(1500);
        QCOMPARE(state->currentSegment(), 2);
        QCOMPARE(scrolls.last(), (QVariantList{0, 9}));

        // Ending the following takes both the anchor and the bold out of the row, so the text
        // under the user's finger is unmarked and its positions are plain text offsets.
        state->pointerPressed();
        QVERIFY(!state->following());
        QVERIFY(!html(*state).contains(QChar(0x200B)));
        QVERIFY(!html(*state).contains(QLatin1String("font-weight:700")));
        state->positionEventHandler(2100);
        QCOMPARE(state->currentSegment(), 3); // still tracked, not shown, not scrolled to
        QCOMPARE(scrolls.count(), 2);

        // Scrolls at once to the word tracked in the meantime, without waiting for the next
        // position event: " of" starts at 5 + 4 + 13 = 22.
        state->followTranscript();
        QVERIFY(state->following());
        QCOMPARE(scrolls.count(), 3);
        QCOMPARE(scrolls.last(), (QVariantList{0, 22}));
        QVERIFY(html(*state).contains(kAnchorAndBold + QStringLiteral(" of</span>")));
    }

    // The same scrollStarted() call is ignored before the first automatic scroll and ends the
    // following after it. The event at 600 ms, inside "Hello", causes that first scroll.
    void aScrollStopsFollowingOnlyAfterTheFirstAutomaticScroll()
    {
        const auto state = readyState();
        state->scrollStarted(); // a wheel before any automatic scroll
        QVERIFY(state->following());
        state->positionEventHandler(600);
        state->scrollStarted();
        QVERIFY(!state->following());
    }

    // Makes a highlight from a partial selection, checks what is stored and drawn, then removes it
    // through a smaller selection inside it.
    void highlightsASelectionAndRemovesIt()
    {
        const auto state = readyState();
        // With following off there is no anchor in the row, so the positions below are plain text
        // offsets.
        state->pointerPressed();
        state->beginSelection(0, 10); // the "H" of " Hello, world"
        state->extendSelection(0, 24); // inside " of"
        // The selected text is cut at the exact characters, 10 to 24, while the highlight made
        // from it is widened to the whole words touched: offsets 9 to 25, which is 1500 to 2400
        // ms.
        QCOMPARE(state->selectedText(), QStringLiteral("Hello, world o"));
        QCOMPARE(state->menuAction(), QStringLiteral("Highlight"));
        // Created before the action so that the signal cannot be missed; each wait() below then
        // waits for one further emission.
        QSignalSpy changed(m_highlights.get(), &HighlightProvider::changed);
        state->triggerMenuAction();
        // The selection is cleared at once, not when the library has stored the highlight.
        QVERIFY(!state->hasSelection());
        QVERIFY(changed.wait(5000));

        const auto stored = m_highlights->getHighlights(QStringLiteral("book.mp3"));
        QCOMPARE(stored.size(), 1);
        const auto *span = dynamic_cast<const DurationHighlight *>(stored.first().get());
        QVERIFY(span);
        QCOMPARE(span->startMillis, 1500);
        QCOMPARE(span->endMillis, 2400);
        QCOMPARE(span->position, QStringLiteral("(1500,2400)"));
        QCOMPARE(span->text, QStringLiteral(" Hello, world of"));
        QCOMPARE(span->title, QStringLiteral("Welcome"));
        QCOMPARE(span->author, QStringLiteral("The Team"));
        // Two neighbouring highlighted words are drawn as a single span, not one span per word.
        QVERIFY2(html(*state).contains(QStringLiteral("<span style=\"background-color:rgba(255,235,59,0.50)\"> Hello, "
                                                      "world of</span>")),
                 qPrintable(html(*state)));

        // The middle of one highlighted word offers removing the whole highlight.
        state->beginSelection(0, 23);
        state->extendSelection(0, 24);
        QCOMPARE(state->menuAction(), QStringLiteral("Remove Highlight"));
        state->triggerMenuAction();
        QVERIFY(changed.wait(5000));
        // The highlight is deleted by its whole position, although the selection covered just the
        // "o" of " of".
        QCOMPARE(m_library->calls.last(), QStringLiteral("deleteHighlight (1500,2400)"));
        QVERIFY(m_highlights->getHighlights(QStringLiteral("book.mp3")).isEmpty());
        QVERIFY(!html(*state).contains(QLatin1String("background-color")));
        QCOMPARE(m_fileReads, 1); // highlights changed twice, the file was read once
    }

    // The position column holds the start and end, in milliseconds, of the words that the shown
    // positions must map to.
    void selectionMapsThroughTheAnchor_data()
    {
        QTest::addColumn<qint64>("spoken");   // -1: no word spoken yet
        QTest::addColumn<int>("from");        // positions in the shown row
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("position"); // of the highlight made
        // With no word spoken there is no anchor and nothing to correct. The end is exclusive: 5
        // is where " big" starts, and that word is not taken in.
        QTest::newRow("just opened, nothing spoken: the first word") << qint64(-1) << 0 << 5 << "(500,900)";
        // At 1600 ms the anchor sits at 9, so " Hello, world" is shown at 10 to 23. Taking one off
        // gives text offsets 9 to 22, exactly that word; without it the end would reach into "
        // of".
        QTest::newRow("behind the anchor: the current word") << qint64(1600) << 10 << 23 << "(1500,1900)";
        // At 2600 ms the anchor is at 25, behind the selection, so 5 to 9 is " big" as it stands.
        QTest::newRow("before the anchor: unchanged") << qint64(2600) << 5 << 9 << "(1000,1400)";
        // The anchor itself is shown at 9, and taking one off gives 8, the last letter of " big".
        // The highlight therefore runs from that word's start to the end of " Hello, world", which
        // 11, or 10 in the text, lies in.
        QTest::newRow("starting on the anchor: the word before it") << qint64(1600) << 9 << 11 << "(1000,1900)";
    }

    void selectionMapsThroughTheAnchor()
    {
        QFETCH(qint64, spoken);
        QFETCH(int, from);
        QFETCH(int, to);
        const auto state = readyState();
        // The handler is not called at all for -1, which leaves the state without a current word.
        if (spoken >= 0)
            state->positionEventHandler(spoken);
        // The anchor is in the row just while following is on, so without this check the rows
        // could pass without testing the mapping.
        QVERIFY(state->following());
        state->beginSelection(0, from);
        state->extendSelection(0, to);
        QCOMPARE(state->menuAction(), QStringLiteral("Highlight"));
        QSignalSpy changed(m_highlights.get(), &HighlightProvider::changed);
        state->triggerMenuAction();
        QVERIFY(changed.wait(5000));
        QTEST(m_highlights->getHighlights(QStringLiteral("book.mp3")).first()->position, "position");
    }

    // The colour belongs to the display setting and not to the stored highlight, so one already
    // made changes with it.
    void eInkModeHighlightsInRed()
    {
        const auto state = readyState();
        state->beginSelection(0, 0);
        state->extendSelection(0, 5);
        QSignalSpy changed(m_highlights.get(), &HighlightProvider::changed);
        state->triggerMenuAction();
        QVERIFY(changed.wait(5000));
        QVERIFY(html(*state).contains(QLatin1String("rgba(255,235,59,0.50)")));
        // The row is checked straight after this call without running the event loop, so the
        // change has to reach the markup synchronously.
        m_settings->updateEInkMode(true);
        QVERIFY2(html(*state).contains(QLatin1String("background-color:rgba(244,67,54,0.50)")), qPrintable(html(*state)));
    }

    void aLineThatIsNotTimesShowsTheError()
    {
        // Has to come before the load, which is when the warning is given. Qt Test also fails the
        // test if an expected message never arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be shown.*Invalid double")));
        // The first line is valid; one bad start time on the second makes the whole transcript
        // Failed, and no part of it is offered as Ready.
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
    // Both rows end Unavailable, but only the failed download may be tried again; for the book
    // without a transcript, retry() must change nothing.
    void aTranscriptThatCannotBeHadSaysSo()
    {
        QFETCH(bool, withKey);
        QFETCH(bool, retryable);
        m_fileFails = true;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^(No transcript available|The transcript could not be fetched)")));
        TranscriptState state(services(kTranscript));
        state.setBook(QVariant::fromValue(book(withKey)));
        state.start();
        QTRY_COMPARE(state.status(), TranscriptState::Status::Unavailable);
        QTEST(state.errorText(), "text");
        QCOMPARE(state.retryable(), retryable);

        // The next download would succeed, so the row without a key stays Unavailable because
        // nothing is fetched, not because fetching fails.
        m_fileFails = false;
        state.retry();
        // A real retry finishes later through the event loop and has to be waited for. The other
        // case is compared at once, since retry() must not even pass through Loading.
        if (retryable)
            QTRY_COMPARE(state.status(), TranscriptState::Status::Ready);
        else
            QCOMPARE(state.status(), TranscriptState::Status::Unavailable);
        // Two reads are the failed one and the retried one; without a key there is none.
        QCOMPARE(m_fileReads, withKey ? 2 : 0);
    }

    // What the bucket says before the file is read: a transcript on its way is said to be
    // so (asked again until it is there), one that failed says why and is not read, one
    // made by recognition carries its note.
    void followsTheTranscriptsState_data()
    {
        // The answers the bucket gives, in order. The test also requires each to be asked for
        // exactly once, so the last one must be an answer that ends the asking.
        QTest::addColumn<QList<TranscriptStatus>>("script");
        QTest::addColumn<QStringList>("pendingTexts"); // shown while it was being made, in order
        QTest::addColumn<TranscriptState::Status>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("fileReads");
        const QString automatic = QStringLiteral("Transcript made automatically; it may contain mistakes");
        const QString making = QStringLiteral("Making transcript\u2026");
        const QString englishOnly = QStringLiteral("No transcript: Korvel can make transcripts for English only; ");
        using S = TranscriptState::Status;

        // A share of 0 shows the bare text and 40 adds " 40%".
        QTest::newRow("made while shown, aligned with the text")
            << QList{statusOf(State::Pending, {}, {}, 0), statusOf(State::Pending, {}, {}, 40),
                     statusOf(State::Ready, "alignment")}
            << QStringList{making, making + " 40%"} << S::Ready << "" << "" << 1;
        QTest::newRow("machine-made") << QList{statusOf(State::Ready, "recognition")} << QStringList{} << S::Ready
                                      << "" << automatic << 1;
        QTest::newRow("uploaded with the audio")
            << QList{statusOf(State::Ready, "")} << QStringList{} << S::Ready << "" << "" << 1;
        // Failing to learn the status does not block the transcript: the file is read all the
        // same, and no error or note is shown.
        QTest::newRow("no answer: the file is read, the cache may have it")
            << QList{statusOf(State::Unknown, "Connection refused")} << QStringList{} << S::Ready << "" << "" << 1;
        // The book does have a transcript key here, but the bucket's answer wins and the file is
        // not read.
        QTest::newRow("no transcript and none coming")
            << QList{statusOf(State::None)} << QStringList{} << S::Unavailable << "This audiobook has no transcript."
            << "" << 0;
        QTest::newRow("a language without a model, after waiting")
            << QList{statusOf(State::Pending, {}, {}, 0), statusOf(State::Failed, "unsupported-language", "fr")}
            << QStringList{making} << S::Unavailable << englishOnly + "this book is in French." << "" << 0;
        // The region is dropped for the message: "de-DE" is named as German.
        QTest::newRow("a language with a region")
            << QList{statusOf(State::Failed, "unsupported-language", "de-DE")} << QStringList{} << S::Unavailable
            << englishOnly + "this book is in German." << "" << 0;
        QTest::newRow("a language not named")
            << QList{statusOf(State::Failed, "unsupported-language", "")} << QStringList{} << S::Unavailable
            << englishOnly + "this book is in another language." << "" << 0;
        QTest::newRow("unreadable audio")
            << QList{statusOf(State::Failed, "unreadable-audio")} << QStringList{} << S::Unavailable
            << "The transcript could not be made: the audio could not be read." << "" << 0;
        QTest::newRow("unreadable text")
            << QList{statusOf(State::Failed, "unreadable-text")} << QStringList{} << S::Unavailable
            << "The transcript could not be made: the book's text could not be read." << "" << 0;
        QTest::newRow("no speech")
            << QList{statusOf(State::Failed, "no-speech")} << QStringList{} << S::Unavailable
            << "The transcript could not be made: no speech was heard in the audio." << "" << 0;
        // Codes without a wording of their own share a general one, and the raw code is not shown
        // to the user.
        QTest::newRow("a code this app does not know")
            << QList{statusOf(State::Failed, "internal")} << QStringList{} << S::Unavailable
            << "The transcript could not be made: something went wrong while making it." << "" << 0;
    }
    // Plays a row's script to its end, recording what was shown on the way, then makes sure the
    // asking has stopped.
    void followsTheTranscriptsState()
    {
        QFETCH(QList<TranscriptStatus>, script);
        QFETCH(QStringList, pendingTexts);
        QFETCH(TranscriptState::Status, status);
        QFETCH(int, fileReads);
        // The warning comes just with a failed answer; expecting it in the other rows would fail
        // them for a message that never came.
        if (script.last().state == State::Failed)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^The transcript could not be made")));
        m_statuses = script;
        TranscriptState state(servicesWithStatus(kTranscript));
        state.setBook(QVariant::fromValue(book()));
        QStringList pendingSeen;
        // Connected before start() so that the first Pending is seen. The signal has to come for a
        // changed share too, not just for a new status, or the " 40%" text would be missing from
        // the list.
        connect(&state, &TranscriptState::statusChanged, this, [&] {
            if (state.status() == TranscriptState::Status::Pending)
                pendingSeen.append(state.pendingText());
            else
                QCOMPARE(state.pendingText(), QStringLiteral("Making transcript\u2026")); // no share after it
        });
        state.start();
        QTRY_COMPARE(state.status(), status);
        QCOMPARE(pendingSeen, pendingTexts);
        QTEST(state.errorText(), "text");
        QTEST(state.note(), "note");
        // Holds for each row, as none of them is a failed download: a transcript that could not be
        // made is not something the reader can retry.
        QVERIFY(!state.retryable());
        QCOMPARE(m_fileReads, fileReads);
        QCOMPARE(m_statusCalls, script.size());
        QCOMPARE(state.recheckInterval(), 0); // asks no more
        // Longer than the longest wait of 40 ms plus the 2 ms answer, so a recheck still scheduled
        // would show up in the count.
        QTest::qWait(60);
        QCOMPARE(m_statusCalls, script.size());
        if (status == TranscriptState::Status::Ready) {
            state.positionEventHandler(1000);
            QCOMPARE(state.currentSegment(), 1);
        }
    }

    // While it is being made the bucket is asked again, each wait twice the last up to the
    // longest; a reload of the library asks at once and starts the waits over.
    void asksAgainLessOftenWhileItIsMade()
    {
        // A single entry is given again for each question, so the state stays Pending until the
        // script is replaced.
        m_statuses = {statusOf(State::Pending, {}, {}, 10)};
        auto services = servicesWithStatus(kTranscript);
        // Far longer than the 2 ms an answer takes, so each wait can be read before the next
        // question goes out.
        services.transcriptRecheckMs = 100;
        services.transcriptRecheckMaxMs = 400;
        auto library = std::make_shared<ScriptedLibrary>();
        // Declared before the state that holds a pointer to it, and so destroyed after it.
        BookProvider books(library);
        QTRY_VERIFY(books.isLoaded());
        services.books = &books;
        TranscriptState state(services);
        state.setBook(QVariant::fromValue(book()));
        state.start();
        QTRY_COMPARE(state.status(), TranscriptState::Status::Pending);
        QList<int> waits{state.recheckInterval()};
        for (int asked = 2; asked <= 4; ++asked) {
            QTRY_COMPARE(m_statusCalls, asked);
            // The count goes up inside the scripted question, before its answer is handed back, so
            // the next wait may not be set yet.
            QTRY_VERIFY(state.recheckInterval() > 0);
            waits.append(state.recheckInterval());
        }
        // Doubling gives 100, 200 and 400; the next would be 800 and is held at the maximum.
        QCOMPARE(waits, (QList<int>{100, 200, 400, 400}));
        QCOMPARE(state.pendingText(), QStringLiteral("Making transcript\u2026 10%"));

        // The wait now running is 400 ms. The reload has to ask without it and bring the interval
        // back to 100.
        const int asked = m_statusCalls;
        syncWait(books.reloadBooks());
        QTRY_COMPARE(m_statusCalls, asked + 1);
        QTRY_COMPARE(state.recheckInterval(), 100);

        m_statuses = {statusOf(State::Ready, "recognition")};
        // Reset so that the count below shows the reload asked once and a Ready answer ended the
        // asking.
        m_statusCalls = 0;
        syncWait(books.reloadBooks());
        QTRY_COMPARE(state.status(), TranscriptState::Status::Ready);
        QCOMPARE(m_statusCalls, 1);
        // The one read came after Ready; the file was not touched during all the Pending answers.
        QCOMPARE(m_fileReads, 1);
        QVERIFY(state.machineMade());
    }

    // A reload reads the file again only when the transcript was made anew meanwhile (an
    // alignment replacing a recognised one), not while it stays the one shown.
    void aReloadReadsATranscriptMadeAnew()
    {
        m_statuses = {statusOf(State::Ready, "recognition")};
        auto services = servicesWithStatus(kTranscript);
        auto library = std::make_shared<ScriptedLibrary>();
        BookProvider books(library);
        QTRY_VERIFY(books.isLoaded());
        services.books = &books;
        TranscriptState state(services);
        state.setBook(QVariant::fromValue(book()));
        state.start();
        QTRY_COMPARE(state.status(), TranscriptState::Status::Ready);
        QVERIFY(!state.note().isEmpty());
        // Moves to the second word, so that a needless reload of the transcript would show as a
        // lost position.
        state.positionEventHandler(1000);

        syncWait(books.reloadBooks());
        QTRY_COMPARE(m_statusCalls, 2);
        // The count goes up as soon as a download starts, so this leaves ample time for an
        // unwanted one to be seen.
        QTest::qWait(30);
        QCOMPARE(m_fileReads, 1);
        QCOMPARE(state.currentSegment(), 1); // untouched

        // Changes both the source and the tag. The call counter is not reset, but a one-entry
        // script gives this answer for any index.
        m_statuses = {statusOf(State::Ready, "alignment")};
        syncWait(books.reloadBooks());
        QTRY_COMPARE(m_fileReads, 2);
        QTRY_COMPARE(state.status(), TranscriptState::Status::Ready);
        QCOMPARE(state.note(), QString());
        QVERIFY(!state.machineMade());
    }

    // The number of holders is shared by the whole process, so it is compared with its value
    // before the state was made, not with 0.
    void keepsTheScreenAwakeWhileShown()
    {
        const int before = KeepAwake::holders();
        {
            // The hold is released by the state's destructor at the end of this block.
            const auto state = readyState();
            QCOMPARE(KeepAwake::holders(), before + 1);
        }
        QCOMPARE(KeepAwake::holders(), before);
    }

    // Ready needs both the file and the highlights, whichever comes last.
    void waitsForTheHighlightsToLoad()
    {
        m_library->delayMs = 300;
        // Replaced before services() is called, which would otherwise pass on a pointer to the
        // provider destroyed here.
        m_highlights = std::make_unique<HighlightProvider>(m_library);
        TranscriptState state(services(kTranscript));
        state.setBook(QVariant::fromValue(book()));
        state.start();
        // After 100 ms the 5 ms download is long finished and the 300 ms highlight load is not, so
        // Loading can be put down to the highlights.
        QTest::qWait(100);
        QCOMPARE(state.status(), TranscriptState::Status::Loading); // the file is read, highlights are not
        QTRY_COMPARE(state.status(), TranscriptState::Status::Ready);
    }
};

QTEST_MAIN(TestTranscriptState)
#include "tst_transcript_state.moc"
