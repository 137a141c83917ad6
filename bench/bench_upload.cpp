// Uploading a 200 MB file through BookService.uploadBook against korvel-local: the growth
// of peak resident memory during the upload (target under 32 MB: the file is streamed
// from disk, never held in memory), and the time of the same signed POST form sent by
// `curl -F` from disk to the same endpoint (the floor; target: our throughput at least
// 0.8 times curl's), both timed until the bucket has answered the form. The file is not a
// real EPUB, so the library API then refuses to register it; that step is not part of
// the comparison. Medians of three runs each.
#include "library_fixture.h"

#include "signing/post_policy.h"
#include "core/clock.h"
#include "core/http_client.h"
#include "service/api/client.h"
#include "service/book_service.h"
#include "service/user_service.h"
#include "sync_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Decimal megabytes: 200,000,000 bytes is the 200 MB that main divides by 1e6 for the throughput
// figures. The memory growth is divided by 1024 from kB instead, so the two kinds of MB differ
// slightly.
constexpr qint64 kFileBytes = 200'000'000;
constexpr int kRuns = 3;
constexpr double kMemoryTargetMb = 32.0;
constexpr double kThroughputTarget = 0.8;
const QString kFileName = QStringLiteral("bench upload.epub");

// Takes a copy, so sorting leaves the caller's values in run order. The list must not be empty.
// With three runs it picks index 1, the middle value; an even count would give the upper of the
// two middle ones.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// kB figures of /proc/self/status.
qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Forgets the peak so far: VmHWM starts again from the current resident size.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

bool writeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The block starts uninitialised and is filled completely below: 1,048,576 bytes are 262,144
    // quint32 values. The fixed seed gives the same file on each run of the program.
    QByteArray block(1 << 20, Qt::Uninitialized);
    QRandomGenerator random(7);
    random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
    for (qint64 written = 0; written < kFileBytes;) {
        // The last chunk is cut to fit: 190 full blocks make 199,229,440 bytes, which leaves
        // 770,560 for the final write.
        const qint64 chunk = std::min<qint64>(block.size(), kFileBytes - written);
        if (file.write(block.constData(), chunk) != chunk)
            return false;
        written += chunk;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    LibraryFixture fixture;
    if (!fixture.start() || !fixture.signUpAndLogin(QStringLiteral("bench-upload@example.com"))) {
        std::printf("korvel-local did not start or sign in: %s\nMISS\n", qPrintable(fixture.local.errorString()));
        return 1;
    }
    const QString path = fixture.dir.filePath(QStringLiteral("bench-upload.bin"));
    if (!writeFile(path)) {
        std::printf("cannot write the %lld-byte file\nMISS\n", kFileBytes);
        return 1;
    }
    ApiAnalytics quiet;
    quiet.exception = [](const QString &) {};
    quiet.deleteBook = [](const QString &) {};
    auto api = std::make_shared<KorvelApiClient>(fixture.deployment.apiUrl, fixture.http,
                                                 IdentitySources::accessToken(*fixture.users), quiet);
    BookService service(api, fixture.cache, IdentitySources::credentials(*fixture.users), fixture.deployment.bucketUrl,
                        Clock::system(), IdentitySources::currentUserId(*fixture.users), fixture.http);
    // Needs the signed-in user's id, so it comes after the login. Each curl run posts to this same
    // key; only the credentials and policy are fetched or built again.
    const QString key = BookService::objectKeyFor(fixture.userId(), kFileName);

    std::vector<double> ours, floor, growthMb;
    for (int run = 0; run < kRuns; ++run) {
        qint64 sent = 0;
        qint64 lastByteMs = 0;
        // The reset must come before the upload, or the peak read afterwards would still include
        // earlier runs and the setup.
        resetPeak();
        const qint64 before = statusKb("VmRSS:");
        QElapsedTimer timer;
        qint64 answeredMs = -1; // the bucket's answer to the form
        // Watches the manager of the HTTP client that was handed to the service. The port tells
        // the bucket's reply from those of other endpoints, and the check for a negative value
        // keeps the first such reply.
        const QMetaObject::Connection answered = QObject::connect(
            fixture.http->manager(), &QNetworkAccessManager::finished, [&](QNetworkReply *reply) {
                if (answeredMs < 0 && reply->url().port() == fixture.deployment.bucketUrl.port())
                    answeredMs = timer.elapsed();
            });
        timer.start();
        // The result is not looked at, because registering the book is expected to fail after the
        // bytes have arrived. Success is judged below from the bytes sent and the bucket's answer.
        // The wait is limited to ten minutes.
        syncWait(service.uploadBook(kFileName, path, [&](qint64 done, qint64 total) {
                     sent = std::max(sent, done);
                     if (total > 0 && done == total)
                         lastByteMs = timer.elapsed();
                 }), 600000);
        const qint64 doneMs = timer.elapsed();
        // The handler holds references to this iteration's locals, so it must be gone before they
        // are.
        QObject::disconnect(answered);
        // A run without an answer adds -1 here, but the check below ends the program before any
        // median is taken.
        ours.push_back(answeredMs);
        const qint64 peak = statusKb("VmHWM:");
        growthMb.push_back((peak - before) / 1024.0);
        std::printf("run %d: last byte sent after %lld ms, bucket answered after %lld ms, done after %lld ms; "
                    "resident %lld kB before, peak %lld kB\n",
                    run + 1, lastByteMs, answeredMs, doneMs, before, peak);
        if (sent < kFileBytes || answeredMs < 0) {
            std::printf("the upload stopped after %lld bytes\nMISS\n", sent);
            return 1;
        }

        // The same form by curl, from the same file, with a fresh policy.
        const auto credentials = syncWait(fixture.users->getCredentials());
        if (!credentials) {
            std::printf("no credentials\nMISS\n");
            return 1;
        }
        const QString contentType = BookService::contentTypeFor(kFileName);
        const Policy policy = Policy::fromS3PresignedPost(key, credentials->accessKeyId, kFileBytes,
                                                          credentials->sessionToken, contentType,
                                                          QDateTime::currentDateTimeUtc());
        // The file has to stay last: S3 ignores form fields that follow it, and the loop below
        // treats the last entry differently from the rest.
        const QStringList form{
            "key=" + key, "X-Amz-Credential=" + policy.credential, "X-Amz-Algorithm=AWS4-HMAC-SHA256",
            "X-Amz-Date=" + policy.date, "Policy=" + QString::fromLatin1(policy.encode()),
            "X-Amz-Signature=" + policy.signature(credentials->secretAccessKey),
            "x-amz-security-token=" + credentials->sessionToken, "Content-Type=" + contentType,
            "file=@" + path + ";type=" + contentType + ";filename=" + kFileName};
        // The body is discarded and only the status code is written, so standard output can be
        // compared as a whole. Errors still reach standard error for the failure message.
        QStringList arguments{QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                              QStringLiteral("-w"), QStringLiteral("%{http_code}")};
        // Passes the eight plain fields literally, since -F would give a leading @ or < in a value
        // a special meaning. Only the file entry needs that meaning.
        for (qsizetype i = 0; i + 1 < form.size(); ++i)
            arguments << QStringLiteral("--form-string") << form.at(i);
        arguments << QStringLiteral("-F") << form.last() << fixture.deployment.bucketUrl.toString() + "/";
        QProcess curl;
        // Started before the process, so curl's own start-up counts in its time.
        timer.restart();
        curl.start(QStringLiteral("curl"), arguments);
        // S3 answers a form post with 204 unless the form asks for another status. A curl that
        // cannot start or runs past ten minutes also ends up here.
        if (!curl.waitForFinished(600000) || curl.readAllStandardOutput() != "204") {
            std::printf("curl failed: %s\nMISS\n", curl.readAllStandardError().constData());
            return 1;
        }
        floor.push_back(timer.elapsed());
    }

    const double oursMs = median(ours), floorMs = median(floor), growth = median(growthMb);
    const double mb = kFileBytes / 1e6;
    // Both sides send the same file, so its size cancels out: 1000 ms for curl against 1250 ms for
    // ours gives 0.8, which just meets the target.
    const double ratio = floorMs / oursMs; // our throughput as a share of curl's
    std::printf("upload of %.0f MB to the bucket: BookService.uploadBook %.0f ms (%.1f MB/s), curl -F %.0f ms (%.1f MB/s)\n", mb,
                oursMs, mb / (oursMs / 1000), floorMs, mb / (floorMs / 1000));
    std::printf("throughput ratio (curl time / ours): %.2f (target >= %.1f)\n", ratio, kThroughputTarget);
    std::printf("peak resident memory growth during the upload: %.1f MB (target < %.0f MB)\n", growth, kMemoryTargetMb);
    // The ratio may equal its target, while the memory growth must stay strictly below its own.
    const bool pass = ratio >= kThroughputTarget && growth < kMemoryTargetMb;
    std::printf("%s upload %.0f ms vs curl %.0f ms (ratio %.2f), memory growth %.1f MB\n", pass ? "PASS" : "MISS",
                oursMs, floorMs, ratio, growth);
    return pass ? 0 : 1;
}
