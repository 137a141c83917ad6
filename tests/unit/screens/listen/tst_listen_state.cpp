// The player screen's state without a server: where playback starts, the bookmark
// throttle on an injected clock and the writes on pause and close, the seek bar's time
// texts and drag, the transcript toggle, the "listen" screen view, and a source that
// cannot load being logged and shown with a way on.
#include "scripted_library.h"
#include "tone_wav.h"

#include "core/clock.h"
#include "provider/book_provider.h"
#include "screens/listen/listen_page_state.h"
#include "screens/listen/widget/seek_bar_state.h"
#include "service/analytics/client.h"
#include "service/analytics_service.h"
#include "service/audio/audio_source_resolver.h"
#include "service/audio/media_player.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>

namespace {

class ScreenViews : public AnalyticsSink
{
public:
    QStringList screens;
    QCoro::Task<> sendEvent(QString, AnalyticsAttributes, bool) override { co_return; }
    QCoro::Task<> sendScreenView(QString screenName) override
    {
        screens.append(screenName);
        co_return;
    }
    QCoro::Task<> sendException(QString) override { co_return; }
};

const auto screenViews = std::make_shared<ScreenViews>();

Book audiobook(std::optional<QString> bookmark = std::nullopt, bool transcript = true)
{
    Book book;
    book.title = QStringLiteral("Welcome");
    book.author = QStringLiteral("The Team");
    book.fileName = QStringLiteral("book.mp3");
    book.bookFileKey = QStringLiteral("v1/u/book.mp3");
    book.type = BookType::MP3;
    if (transcript)
        book.transcriptFileKey = QStringLiteral("v1/u/book.mp3.transcript");
    if (bookmark)
        book.bookmark = Bookmark{BookmarkType::DURATION_MILLIS, *bookmark, Instant()};
    return book;
}

} // namespace

class TestListenState : public QObject
{
    Q_OBJECT

    std::shared_ptr<ScriptedLibrary> m_library;
    std::unique_ptr<BookProvider> m_books;
    std::shared_ptr<FixedClock> m_clock;
    QTemporaryDir m_dir;

    // A local 60 s tone stands in for the audiobook's cached file.
    ListenServices servicesWithTone()
    {
        ListenServices services = this->services();
        const QString tone = m_dir.filePath(QStringLiteral("tone.wav"));
        services.audio = std::make_shared<AudioSourceResolver>(
            QUrl(QStringLiteral("http://127.0.0.1:9")), [tone](const QString &) { return std::optional<QString>(tone); },
            nullptr, nullptr, nullptr);
        return services;
    }

    ListenServices services()
    {
        ListenServices services;
        services.books = m_books.get();
        services.clock = m_clock;
        services.player.audioOutput = QStringLiteral("null");
        return services;
    }

private slots:
    void initTestCase()
    {
        std::setlocale(LC_NUMERIC, "C"); // as start-up does: mpv reads numbers in the C locale
        QVERIFY(writeToneWav(m_dir.filePath(QStringLiteral("tone.wav")), 60));
        QVERIFY(AnalyticsService::setClientFactory(
            []() -> QCoro::Task<std::shared_ptr<AnalyticsSink>> { co_return std::shared_ptr<AnalyticsSink>(screenViews); }));
    }

    void init()
    {
        m_library = std::make_shared<ScriptedLibrary>();
        m_library->bookListings.push_back({{audiobook()}, 0});
        m_library->bookmarkAnswer = Bookmark{BookmarkType::DURATION_MILLIS, QStringLiteral("1"), Instant()};
        m_books = std::make_unique<BookProvider>(m_library);
        QTRY_VERIFY(m_books->isLoaded());
        m_library->calls.clear();
        m_clock = std::make_shared<FixedClock>(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    }

    void initialPosition_data()
    {
        QTest::addColumn<QVariant>("startPosition");
        QTest::addColumn<QString>("bookmark"); // empty: none
        QTest::addColumn<QVariant>("expected"); // invalid: from the beginning
        QTest::newRow("bookmark") << QVariant() << "10000" << QVariant(qint64(7000));
        QTest::newRow("a highlight's start wins over the bookmark")
            << QVariant(61250) << "10000" << QVariant(qint64(58250));
        QTest::newRow("start as a real number") << QVariant(61250.0) << "" << QVariant(qint64(58250));
        QTest::newRow("null start: the bookmark") << QVariant::fromValue(nullptr) << "10000" << QVariant(qint64(7000));
        QTest::newRow("nothing") << QVariant() << "" << QVariant();
        QTest::newRow("in the first three seconds: negative") << QVariant(2000) << "" << QVariant(qint64(-1000));
    }

    void initialPosition()
    {
        QFETCH(QVariant, startPosition);
        QFETCH(QString, bookmark);
        QFETCH(QVariant, expected);
        ListenPageState state(services());
        state.setBook(QVariant::fromValue(audiobook(bookmark.isEmpty() ? std::nullopt : std::optional(bookmark))));
        state.setStartPosition(startPosition);
        const std::optional<qint64> start = state.initialPosition();
        QCOMPARE(start.has_value(), expected.isValid());
        if (start)
            QCOMPARE(*start, expected.toLongLong());
    }

    void bookmarkIsWrittenAtMostEveryFiveSeconds()
    {
        ListenPageState state(services()); // opened now: the first write is 5 s away
        state.setBook(QVariant::fromValue(audiobook()));
        const QList<QPair<qint64, qint64>> samples = {
            // ms after opening, position
            {16, 3016}, {4999, 7999}, {5000, 8000}, {5016, 8016}, {9999, 12999}, {10000, 13000}, {30000, 33000},
        };
        for (const auto &[after, position] : samples) {
            m_clock->set(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)).addMSecs(after));
            state.positionEventHandler(position);
            QTRY_COMPARE(m_books->pendingWrites(), 0); // each write answered before the next sample
        }
        QTRY_COMPARE(m_library->calls, (QStringList{"updateBookmark book.mp3 8000", "updateBookmark book.mp3 13000",
                                                    "updateBookmark book.mp3 33000"}));
    }

    void timeTexts_data()
    {
        QTest::addColumn<qint64>("milliseconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00";
        QTest::newRow("a minute and 23 s") << qint64(83456) << "01:23";
        QTest::newRow("just under an hour") << qint64(3599999) << "59:59";
        QTest::newRow("1 h 1 min 23 s") << qint64(3683000) << "1:01:23";
        QTest::newRow("ten hours") << qint64(36000000) << "10:00:00";
        QTest::newRow("negative: the whole form") << qint64(-5250) << "-0:00:05.250000";
    }

    void timeTexts()
    {
        QFETCH(qint64, milliseconds);
        QTEST(SeekBarState::timeText(milliseconds), "text");
    }

    void seekBarFollowsADragAndSeeksWhenItEnds()
    {
        SeekBarState seek;
        seek.setDuration(100000);
        seek.setPosition(45800);
        seek.setBufferedPosition(150000);
        QCOMPARE(seek.bufferedValue(), 100000.0); // never past the duration
        QCOMPARE(seek.remainingText(), QStringLiteral("00:54"));
        QSignalSpy ends(&seek, &SeekBarState::changeEnd);
        seek.drag(20000.4);
        seek.setPosition(46000); // the player plays on
        QCOMPARE(seek.positionValue(), 20000.4);
        QCOMPARE(seek.positionText(), QStringLiteral("00:46"));
        seek.drag(120000.6); // past the end: the slider stops at the duration
        QCOMPARE(seek.positionValue(), 100000.0);
        seek.drag(30000.6);
        QVERIFY(ends.isEmpty());
        seek.endDrag();
        QCOMPARE(ends.count(), 1);
        QCOMPARE(ends.first().first().toLongLong(), 30001);
        QVERIFY(!seek.dragging());
        QCOMPARE(seek.positionValue(), 46000.0);
        seek.endDrag(); // no drag: nothing to seek
        QCOMPARE(ends.count(), 1);
    }

    void transcriptToggleNeedsATranscriptKey()
    {
        ListenPageState withTranscript(services());
        withTranscript.setBook(QVariant::fromValue(audiobook()));
        QVERIFY(withTranscript.hasTranscript());
        withTranscript.toggleTranscript();
        QVERIFY(withTranscript.showTranscript());
        withTranscript.toggleTranscript();
        QVERIFY(!withTranscript.showTranscript());

        ListenPageState without(services());
        without.setBook(QVariant::fromValue(audiobook(std::nullopt, false)));
        QVERIFY(!without.hasTranscript());
        without.toggleTranscript();
        QVERIFY(!without.showTranscript());
        QCOMPARE(without.speedText(), QStringLiteral("1.0x"));
    }

    // A source that cannot load is a message with a way on, not a dead screen: Play and
    // Retry load it again; nothing is played and no bookmark written meanwhile.
    void aSourceThatCannotLoadSaysSoAndOffersRetry()
    {
        ListenServices services = this->services();
        // An item "in the cache" whose file has gone: mpv cannot open it.
        services.audio = std::make_shared<AudioSourceResolver>(
            QUrl(QStringLiteral("http://127.0.0.1:9")),
            [](const QString &) { return std::optional<QString>(QStringLiteral("/nonexistent/korvel/book.mp3")); },
            nullptr, nullptr, nullptr);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Error loading audio source: .+")));
        screenViews->screens.clear();
        auto state = std::make_unique<ListenPageState>(services);
        state->setBook(QVariant::fromValue(audiobook()));
        state->start();
        QTRY_VERIFY(!state->failure().isEmpty());
        QVERIFY2(state->failure().startsWith(QLatin1String("This audiobook could not be loaded: ")),
                 qPrintable(state->failure()));
        QVERIFY(!state->player()->hasSource());
        QVERIFY(!state->player()->isPlaying());
        QCOMPARE(state->transportButton(), ListenPageState::TransportButton::Play);
        QCOMPARE(screenViews->screens, QStringList{QStringLiteral("listen")});

        QSignalSpy failure(state.get(), &ListenPageState::failureChanged);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Error loading audio source: .+")));
        state->transportPressed(); // Play is Retry now
        QTRY_COMPARE(failure.size(), 2); // cleared, then failed again
        QVERIFY(!state->failure().isEmpty());
        state.reset();
        QVERIFY(m_library->calls.isEmpty());
    }

    // Pausing and closing write the place at once: the throttle alone would lose up to 5 s.
    void bookmarkIsWrittenOnPauseAndClose_data()
    {
        QTest::addColumn<bool>("pause");
        QTest::newRow("pause") << true;
        QTest::newRow("close") << false;
    }
    void bookmarkIsWrittenOnPauseAndClose()
    {
        QFETCH(bool, pause);
        auto state = std::make_unique<ListenPageState>(servicesWithTone());
        state->setBook(QVariant::fromValue(audiobook()));
        state->setStartPosition(12000); // 9 s: 3 s of lead
        state->start();
        QTRY_VERIFY_WITH_TIMEOUT(state->player()->hasSource() && state->player()->isPlaying(), 20000);
        state->player()->pause();
        QTRY_VERIFY(!state->player()->isPlaying());
        state->player()->seek(21000);
        QTRY_COMPARE(state->player()->processingState(), MediaPlayer::ProcessingState::Ready);
        if (pause) {
            state->player()->play();
            QTRY_VERIFY(state->player()->isPlaying());
            state->playPause();
            QTRY_VERIFY(!state->player()->isPlaying());
        } else {
            state.reset();
        }
        // An earlier place (the pause before the seek) may still be on its way: the one
        // written last is the place left at.
        const auto lastWritten = [this] {
            const QString call = m_library->calls.isEmpty() ? QString() : m_library->calls.last();
            return call.startsWith(QLatin1String("updateBookmark book.mp3 ")) ? call.section(QLatin1Char(' '), 2).toLongLong()
                                                                               : qint64(-1);
        };
        QTRY_VERIFY2(lastWritten() >= 21000 && lastWritten() < 24000, qPrintable(m_library->calls.join(", ")));
    }

    // The player's creation leaves the process's locale as start-up set it.
    void aPlayerDoesNotTouchTheLocale()
    {
        const QByteArray before = std::setlocale(LC_NUMERIC, nullptr);
        const QByteArray chosen = "C.UTF-8"; // in every Debian system
        QVERIFY(std::setlocale(LC_NUMERIC, chosen.constData()));
        {
            MediaPlayer player(MediaPlayer::Options{QStringLiteral("null")});
            QCOMPARE(QByteArray(std::setlocale(LC_NUMERIC, nullptr)), chosen);
        }
        std::setlocale(LC_NUMERIC, before.constData());
    }
};

QTEST_MAIN(TestListenState)
#include "tst_listen_state.moc"
