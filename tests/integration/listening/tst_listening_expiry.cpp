// A stream that outlives its credentials: korvel-local hands out identity-pool
// credentials that last 3 seconds. The signature the stream began with is refused once
// they have expired, yet a seek into audio not yet read still plays, because every range
// request is signed afresh from the credentials current at that moment. And a stream
// whose server goes away reports it.
#include "listening_fixture.h"

#include "core/clock.h"
#include "core/http_client.h"
#include "screens/listen/listen_page_state.h"
#include "service/audio/media_player.h"
#include "sync_wait.h"

#include <QSignalSpy>
#include <QtTest>

class TestListeningExpiry : public QObject
{
    Q_OBJECT

    std::unique_ptr<ListeningFixture> m_fixture;

private slots:
    void initTestCase()
    {
        m_fixture = std::make_unique<ListeningFixture>(QStringList{QStringLiteral("--credentials-lifetime"), QStringLiteral("3")});
        QVERIFY2(m_fixture->start(), qPrintable(m_fixture->local.errorString()));
    }

    void seekWorksAfterTheFirstCredentialsExpired()
    {
        ListenServices services = m_fixture->services(Clock::system());
        // Little read ahead and small blocks: a far seek has to go back to the bucket.
        services.player.readAheadSeconds = 2;
        services.player.stream.blockSize = 16 * 1024;
        services.player.stream.maxBlocks = 4;
        ListenPageState state(services);
        state.setBook(QVariant::fromValue(m_fixture->audiobook()));
        state.setStartPosition(3000); // from the beginning
        QSignalSpy errors(state.player(), &MediaPlayer::errorOccurred);
        state.start();
        QVERIFY(QTest::qWaitFor([&] { return state.player()->hasSource(); }, 30000));
        MediaPlayer *player = state.player();
        QVERIFY(player->duration() > 20000);
        QVERIFY(!m_fixture->streamCredentials.isEmpty());
        const AwsCredentials first = m_fixture->streamCredentials.first();

        // Wait until the first credentials have run out; the bucket now refuses them.
        QTest::qWait(4500);
        const QUrl object(S3Utils::downloadUrl(m_fixture->deployment.bucketUrl, m_fixture->audiobook().bookFileKey));
        QNetworkRequest replay{object};
        for (const auto &[name, value] : S3Utils::downloadFileHeaders(S3Utils::signedHost(object),
                                                                      object.path(QUrl::FullyEncoded), first,
                                                                      QDateTime::currentDateTime()))
            replay.setRawHeader(name.toUtf8(), value.toUtf8());
        replay.setRawHeader("Range", "bytes=0-15");
        const HttpResponse refused = syncWait(m_fixture->http->get(replay));
        QCOMPARE(refused.status, 400);
        QVERIFY2(refused.body.contains("<Code>ExpiredToken</Code>"), refused.body.constData());

        const int before = m_fixture->streamCredentials.size();
        const qint64 target = player->duration() - 8000;
        player->seek(target);
        QVERIFY(QTest::qWaitFor([&] { return player->position() >= target + 1500; }, 30000));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.isEmpty() ? QString() : errors.first().first().toString()));
        QVERIFY(m_fixture->streamCredentials.size() > before); // the seek read from the bucket
        const QString laterToken = m_fixture->streamCredentials.last().sessionToken;
        QVERIFY(!laterToken.isEmpty());
        QVERIFY(laterToken != first.sessionToken); // signed with credentials issued after the first ones
    }

    // A stream that breaks off (the server gone) is not the end of the book: the player
    // says so and stays where it was, writes no bookmark, and Retry plays on from there
    // once the server is back.
    void aStreamThatBreaksOffIsAFailureNotTheEnd()
    {
        ListenServices services = m_fixture->services(Clock::system());
        services.player.readAheadSeconds = 2;
        services.player.stream.blockSize = 16 * 1024;
        services.player.stream.maxBlocks = 4;
        ListenPageState state(services);
        state.setBook(QVariant::fromValue(m_fixture->audiobook()));
        state.setStartPosition(3000);
        state.start();
        QVERIFY(QTest::qWaitFor([&] { return state.player()->hasSource() && state.player()->isPlaying(); }, 30000));
        QSignalSpy errors(state.player(), &MediaPlayer::errorOccurred);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^A stream error occurred: .+\\.$")));
        QVERIFY(m_fixture->local.stop());
        const qint64 target = state.player()->duration() - 8000;
        state.player()->seek(target);
        QVERIFY(!errors.isEmpty() || errors.wait(30000));
        const int writes = m_fixture->bookmarkWrites();
        // A read sent after the stop is refused; one in flight at the stop breaks off.
        const QString error = errors.first().first().toString();
        QVERIFY2(error.contains(QLatin1String("network error")) || error.contains(QLatin1String("broke off")),
                 qPrintable(error));
        QTRY_COMPARE(state.player()->processingState(), MediaPlayer::ProcessingState::Failed);
        QTest::qWait(500); // whatever mpv reports now, the end of the file is not among it
        QCOMPARE(state.player()->processingState(), MediaPlayer::ProcessingState::Failed);
        QVERIFY2(state.failure().startsWith(QLatin1String("Playback stopped: ")), qPrintable(state.failure()));
        QCOMPARE(state.transportButton(), ListenPageState::TransportButton::Play);
        const qint64 kept = state.player()->position();
        QVERIFY2(qAbs(kept - target) < 3000, qPrintable(QString::number(kept)));
        QCOMPARE(m_fixture->bookmarkWrites(), writes);

        QVERIFY2(m_fixture->local.start(), qPrintable(m_fixture->local.errorString()));
        state.retry();
        QVERIFY(state.failure().isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return state.player()->hasSource() && state.player()->isPlaying(); }, 30000));
        QVERIFY2(qAbs(state.player()->position() - kept) < 3000, qPrintable(QString::number(state.player()->position())));
    }
};

QTEST_MAIN(TestListeningExpiry)
#include "tst_listening_expiry.moc"
