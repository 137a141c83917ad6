// The player screen's state and its player against korvel-local's demo audiobook: every
// range request signed and accepted (and refused without a signature, which is logged),
// the start at the bookmark less 3 s, back and forward 30, speed and volume, the bookmark
// written at most every 5 s while playing (injected clock), and a cached item played with
// no network at all.
#include "listening_fixture.h"

#include "core/clock.h"
#include "provider/book_provider.h"
#include "screens/listen/listen_page_state.h"
#include "service/audio/media_player.h"
#include "service/book_service.h"
#include "service/cache/s3_cache_manager.h"
#include "sync_wait.h"

#include <QSignalSpy>
#include <QtTest>

class TestListeningPlayer : public QObject
{
    Q_OBJECT

    std::unique_ptr<ListeningFixture> m_fixture;
    std::shared_ptr<FixedClock> m_clock;

    std::unique_ptr<ListenPageState> openScreen(Book book, QVariant startPosition = {})
    {
        auto state = std::make_unique<ListenPageState>(m_fixture->services(m_clock));
        state->setBook(QVariant::fromValue(book));
        state->setStartPosition(startPosition);
        state->start();
        return state;
    }

    static bool loaded(const ListenPageState &state)
    {
        return QTest::qWaitFor([&] { return state.player()->hasSource() && state.player()->isPlaying(); }, 30000);
    }

    // Waits until mpv itself reports a position at or past `at` (not only the seek's target).
    static bool reaches(MediaPlayer *player, qint64 at, int timeoutMs = 20000)
    {
        return QTest::qWaitFor([&] { return player->position() >= at; }, timeoutMs);
    }

private slots:
    void initTestCase()
    {
        m_fixture = std::make_unique<ListeningFixture>();
        QVERIFY2(m_fixture->start(), qPrintable(m_fixture->local.errorString()));
        QVERIFY(m_fixture->audiobook().isAudio());
    }

    void init()
    {
        m_clock = std::make_shared<FixedClock>(QDateTime::currentDateTime());
        m_fixture->streamCredentials.clear();
        m_fixture->withholdSignatures = false;
    }

    void streamsWithSignedRangeRequests()
    {
        const auto state = openScreen(m_fixture->audiobook());
        QVERIFY(loaded(*state));
        MediaPlayer *player = state->player();
        QVERIFY2(player->duration() > 30000, qPrintable(QString::number(player->duration())));
        QCOMPARE(player->loadedSource(), m_fixture->audiobook().bookFileKey);
        QVERIFY(reaches(player, 500));
        QVERIFY(!m_fixture->streamCredentials.isEmpty()); // the bucket took each signature
        for (const AwsCredentials &credentials : m_fixture->streamCredentials)
            QVERIFY(credentials.isComplete());
        QVERIFY(player->bufferedPosition() > player->position());
        QCOMPARE(state->transportButton(), ListenPageState::TransportButton::Pause);
        state->transportPressed();
        QTRY_VERIFY(!player->isPlaying());
        QCOMPARE(state->transportButton(), ListenPageState::TransportButton::Play);
    }

    void anUnsignedStreamIsRefusedAndLogged()
    {
        m_fixture->withholdSignatures = true;
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^Error loading audio source: .*HTTP 403 AccessDenied")));
        const auto state = openScreen(m_fixture->audiobook());
        QTRY_VERIFY_WITH_TIMEOUT(!state->failure().isEmpty(), 20000);
        QVERIFY2(state->failure().contains(QLatin1String("HTTP 403 AccessDenied")), qPrintable(state->failure()));
        QVERIFY(!state->player()->hasSource());
        QVERIFY(!state->player()->isPlaying());
    }

    void startsThreeSecondsBeforeTheBookmark()
    {
        const Book listed = m_fixture->audiobook();
        syncWait(m_fixture->bookProvider->updateBookmark(listed.fileName, BookmarkType::DURATION_MILLIS,
                                                         QStringLiteral("10000")));
        const Book book = *m_fixture->bookProvider->getBook(listed.fileName);
        QCOMPARE(book.bookmark->position, QStringLiteral("10000"));
        const auto state = openScreen(book);
        QCOMPARE(state->initialPosition(), std::optional<qint64>(7000));
        QVERIFY(loaded(*state));
        QVERIFY2(state->player()->position() >= 7000 && state->player()->position() < 9000,
                 qPrintable(QString::number(state->player()->position())));
    }

    void backAndForwardThirty_data()
    {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<qint64>("to");
        QTest::newRow("back from 00:45.800") << qint64(45800) << false << qint64(15000);
        QTest::newRow("back from 00:29.900") << qint64(29900) << false << qint64(0);
        QTest::newRow("forward from 00:05.800") << qint64(5800) << true << qint64(35000);
    }

    void backAndForwardThirty()
    {
        QFETCH(qint64, from);
        QFETCH(bool, forward);
        QFETCH(qint64, to);
        const auto state = openScreen(m_fixture->audiobook(), 3000); // 3 s less the lead: from 0
        QVERIFY(loaded(*state));
        MediaPlayer *player = state->player();
        player->pause();
        QTRY_VERIFY(!player->isPlaying());
        player->seek(from);
        QTRY_COMPARE(player->processingState(), MediaPlayer::ProcessingState::Ready);
        QCOMPARE(player->position(), from);
        forward ? state->forward30() : state->back30();
        QCOMPARE(player->position(), to);
        // mpv went there: playing on continues from the new place.
        player->play();
        QVERIFY(reaches(player, to + 300));
        QVERIFY2(player->position() < to + 5000, qPrintable(QString::number(player->position())));
    }

    // Seeks follow each other faster than mpv restarts playback: what the first one
    // reports once the second is asked for is stale and never shown, however the two
    // interleave with mpv's answers.
    void aLaterSeekIsNeverOvertakenByAnEarlierOne()
    {
        const auto state = openScreen(m_fixture->audiobook(), 3000);
        QVERIFY(loaded(*state));
        MediaPlayer *player = state->player();
        player->pause();
        QTRY_VERIFY(!player->isPlaying());
        QList<qint64> stale;
        for (int round = 0; round < 3; ++round) {
            for (const int gapMs : {0, 2, 5, 10, 20, 40, 80}) {
                player->seek(40000);
                QTest::qWait(gapMs);
                QObject watching;
                connect(player, &MediaPlayer::positionChanged, &watching, [&] {
                    if (player->position() > 20000)
                        stale.append(player->position());
                });
                player->seek(10000);
                QTRY_COMPARE(player->processingState(), MediaPlayer::ProcessingState::Ready);
                QTest::qWait(150); // any late report of the first seek would come now
            }
        }
        QVERIFY2(stale.isEmpty(), qPrintable(QString::number(stale.value(0))));
        QVERIFY2(qAbs(player->position() - 10000) < 300, qPrintable(QString::number(player->position())));
    }

    void speedAndVolume()
    {
        const auto state = openScreen(m_fixture->audiobook());
        QVERIFY(loaded(*state));
        MediaPlayer *player = state->player();
        QSignalSpy speed(player, &MediaPlayer::speedChanged);
        player->setSpeed(1.5);
        QVERIFY(speed.wait(5000));
        QCOMPARE(player->speed(), 1.5); // as mpv reports it back
        QCOMPARE(state->speedText(), QStringLiteral("1.5x"));
        QSignalSpy volume(player, &MediaPlayer::volumeChanged);
        player->setVolume(0.3);
        QVERIFY(volume.wait(5000));
        QCOMPARE(player->volume(), 0.3);
        player->setVolume(7.0); // beyond the slider: the loudest it allows
        QTRY_COMPARE(player->volume(), 1.0);
        const qint64 before = player->position();
        QVERIFY(reaches(player, before + 1000));
    }

    void bookmarkIsWrittenAtMostEveryFiveSecondsWhilePlaying()
    {
        const auto state = openScreen(m_fixture->audiobook(), 3000);
        QVERIFY(loaded(*state));
        QSignalSpy samples(state.get(), &ListenPageState::positionSampled);
        const int writesBefore = m_fixture->bookmarkWrites();
        QVERIFY(QTest::qWaitFor([&] { return samples.count() >= 10; }, 10000));
        QCOMPARE(m_fixture->bookmarkWrites(), writesBefore); // the clock stands: under 5 s since opening

        m_clock->advance(5000);
        QVERIFY(QTest::qWaitFor([&] { return m_fixture->bookmarkWrites() == writesBefore + 1; }, 5000));
        samples.clear();
        QVERIFY(QTest::qWaitFor([&] { return samples.count() >= 10; }, 10000));
        QCOMPARE(m_fixture->bookmarkWrites(), writesBefore + 1);
        m_clock->advance(4999);
        samples.clear();
        QVERIFY(QTest::qWaitFor([&] { return samples.count() >= 10; }, 10000));
        QCOMPARE(m_fixture->bookmarkWrites(), writesBefore + 1);
        m_clock->advance(1);
        QVERIFY(QTest::qWaitFor([&] { return m_fixture->bookmarkWrites() == writesBefore + 2; }, 5000));

        // The stored bookmark is a position of this playback, in whole milliseconds.
        const QString fileName = m_fixture->audiobook().fileName;
        QTRY_VERIFY(m_fixture->bookProvider->getBook(fileName)->bookmark.has_value());
        bool whole = false;
        const qint64 stored = m_fixture->bookProvider->getBook(fileName)->bookmark->position.toLongLong(&whole);
        QVERIFY(whole);
        QVERIFY2(stored > 0 && stored <= state->player()->position(), qPrintable(QString::number(stored)));
    }

    void aCachedItemPlaysWithoutNetwork()
    {
        const Book book = m_fixture->audiobook();
        syncWait(m_fixture->books->getFile(book.bookFileKey)); // now in the content cache
        QVERIFY(m_fixture->local.stop());
        const auto state = openScreen(book, 3000);
        QVERIFY(loaded(*state));
        QVERIFY(reaches(state->player(), 1000));
        QVERIFY(m_fixture->streamCredentials.isEmpty());
        QCOMPARE(state->player()->loadedSource(), m_fixture->cache->cachedFile(book.bookFileKey).value());
    }
};

QTEST_MAIN(TestListeningPlayer)
#include "tst_listening_player.moc"
