// The streamed audio's reads against a loopback server that ignores Range: the object is
// downloaded once, not once per block.
#include "canned_server.h"

#include "core/http_client.h"
#include "service/audio/block_stream.h"
#include "service/audio/signed_s3_fetcher.h"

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

QCoro::Task<std::optional<S3Utils::Headers>> noHeaders()
{
    co_return std::nullopt;
}

} // namespace

class TestSignedStream : public QObject
{
    Q_OBJECT

private slots:
    // mpv's reads of five blocks from its own thread, each block dropped and read again,
    // answered by a server that sends the whole object whatever range is asked for.
    void aServerIgnoringRangeIsReadOnce()
    {
        const QByteArray object = objectBytes(4 * 1024 + 100);
        CannedServer bucket;
        bucket.setFallback({200, object, {}});
        auto fetcher = std::make_shared<SignedS3Fetcher>(bucket.url().resolved(QUrl("/v1/u/book.mp3")), &noHeaders,
                                                         std::make_shared<HttpClient>(5000));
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
