// The streamed audio's range reads against a loopback server: each signed afresh, and a
// server that ignores Range downloads the object once, not once per block.
#include "canned_server.h"
#include "sync_wait.h"

#include "core/clock.h"
#include "core/http_client.h"
#include "service/audio/block_stream.h"
#include "service/audio/signed_s3_fetcher.h"
#include "utils/s3.h"

#include <QtTest>
#include <atomic>
#include <thread>

namespace {

QByteArray objectBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 23);
    return bytes;
}

const AwsCredentials kCredentials{QStringLiteral("ASIALOCALKEY"), QStringLiteral("local/secret+key"),
                                  QStringLiteral("FwoGZXIvYXdzEB4aDP//session+token=="),
                                  QStringLiteral("eu-west-2:0f0c1c6e-1111-2222-3333-444455556666"), 0};

QCoro::Task<std::optional<AwsCredentials>> noCredentials()
{
    co_return std::nullopt;
}

} // namespace

class TestSignedStream : public QObject
{
    Q_OBJECT

private slots:
    // Every range GET is signed with the credentials and time of that moment, for the
    // object's encoded path; with incomplete credentials it goes out unsigned.
    void eachRangeIsSignedAtItsTime()
    {
        CannedServer bucket;
        const QByteArray path = "/v1/u/a%20b.mp3";
        bucket.put(path, {206, "0123", {{"Content-Range", "bytes 0-3/10"}}});
        // 01:30 at +02:00 is still the 4th in UTC: the date stamp is the UTC one.
        auto clock = std::make_shared<FixedClock>(QDateTime(QDate(2024, 3, 5), QTime(1, 30), Qt::OffsetFromUTC, 7200));
        std::optional<AwsCredentials> credentials = kCredentials;
        SignedS3Fetcher fetcher(QUrl(S3Utils::downloadUrl(bucket.url(), QStringLiteral("v1/u/a b.mp3"))),
                                [&credentials]() -> QCoro::Task<std::optional<AwsCredentials>> {
                                    co_return std::optional(credentials); // a copy: co_return would move it
                                },
                                clock, std::make_shared<HttpClient>(5000));
        for (int round = 0; round < 2; ++round) {
            QVERIFY(syncWait(fetcher.fetch(0, 4)).ok());
            const CannedServer::Request &request = bucket.requests().last();
            QCOMPARE(request.path, path);
            QCOMPARE(request.header("Range"), QByteArray("bytes=0-3"));
            const S3Utils::Headers expected =
                S3Utils::downloadFileHeaders(bucket.host(), QString::fromLatin1(path), kCredentials, clock->now());
            for (const auto &[name, value] : expected)
                QCOMPARE(request.header(name.toLatin1()), value.toUtf8());
            clock->advance(3600 * 1000);
        }
        QVERIFY(bucket.requests().at(0).header("Authorization").contains("/20240304/eu-west-2/s3/aws4_request,"));
        QVERIFY(bucket.requests().at(0).header("x-amz-date") != bucket.requests().at(1).header("x-amz-date"));

        credentials->sessionToken.clear();
        QVERIFY(syncWait(fetcher.fetch(0, 4)).ok());
        QVERIFY(bucket.requests().last().header("Authorization").isEmpty());
    }

    // mpv's reads of five blocks from its own thread, each block dropped and read again,
    // answered by a server that sends the whole object whatever range is asked for.
    void aServerIgnoringRangeIsReadOnce()
    {
        const QByteArray object = objectBytes(4 * 1024 + 100);
        CannedServer bucket;
        bucket.setFallback({200, object, {}});
        auto fetcher = std::make_shared<SignedS3Fetcher>(bucket.url().resolved(QUrl("/v1/u/book.mp3")), &noCredentials,
                                                         Clock::system(), std::make_shared<HttpClient>(5000));
        BlockStream::Options options;
        options.blockSize = 1024;
        options.maxBlocks = 2; // blocks are dropped and read again
        auto context = std::make_shared<QObject>();
        auto stream = std::make_shared<BlockStream>(fetcher, context, options, nullptr);

        // Read as mpv does, off this thread; this thread's loop serves the fetches.
        QByteArray all;
        std::atomic<bool> finished = false;
        std::thread reader([&] {
            QString error;
            if (stream->open(&error)) {
                char buffer[700];
                for (qint64 at = 0;;) {
                    const qint64 count = stream->read(at, buffer, sizeof buffer);
                    if (count <= 0)
                        break;
                    all.append(buffer, count);
                    at += count;
                }
            }
            finished = true;
        });
        const bool done = QTest::qWaitFor([&] { return finished.load(); }, 10000);
        if (!done)
            stream->cancel();
        reader.join();
        QVERIFY(done);
        QCOMPARE(all, object);
        QCOMPARE(stream->size(), object.size());
        QCOMPARE(bucket.requestCount(), 1);
        stream->cancel();
    }
};

QTEST_GUILESS_MAIN(TestSignedStream)
#include "tst_signed_stream.moc"
