// The file cache against korvel-local's bucket. Cold: 200 covers fetched through the
// cache (signing, download, store) against the same 200 signed GETs made by one curl
// process, ten transfers at a time (the floor); target at most 1.2 times the floor. Hit:
// 200 lookups of cached covers; target well under 10 ms in total.
#include "library_fixture.h"
#include "library_fixtures.h"

#include "core/clock.h"
#include "core/http_client.h"
#include "service/cache/s3_cache_manager.h"
#include "service/cache/s3_file_service.h"
#include "service/user_service.h"
#include "utils/s3.h"

#include "sync_wait.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kCovers = 200;
constexpr int kCurlTransfers = 10;
constexpr int kRuns = 5;
constexpr double kColdTarget = 1.2;
constexpr double kHitTargetMs = 10.0;

// Takes its own copy, so sorting leaves the caller's run order alone. The list must not be empty.
// With five runs the index is 5 / 2 = 2, the third smallest; an even count would give the upper of
// the two middle values.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The lists are taken by value so the coroutine's frame keeps them across suspensions. The cache
// is held by reference and must outlive the task.
QCoro::Task<int> fetchAll(S3CacheManager &cache, QStringList urls, QStringList keys)
{
    // QCoro tasks start running when they are called, so this loop has every request under way
    // before the first co_await below. Awaiting inside it would fetch the covers one after
    // another.
    std::vector<QCoro::Task<QString>> tasks;
    for (qsizetype i = 0; i < keys.size(); ++i)
        tasks.push_back(cache.getSingleFile(urls.at(i), keys.at(i)));
    int fetched = 0;
    for (auto &task : tasks) {
        // Counts files found on disk, not finished tasks, so a fetch that ends without a file
        // leaves the total short and main stops.
        if (QFile::exists(co_await std::move(task)))
            ++fetched;
    }
    co_return fetched;
}

// One curl config: every URL with its own signed headers, "next" between them.
QString curlConfig(const LibraryFixture &fixture, const AwsCredentials &credentials, const QStringList &keys,
                   const QString &outputDir)
{
    QStringList blocks;
    const QString host = S3Utils::signedHost(fixture.deployment.bucketUrl);
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QString url = S3Utils::downloadUrl(fixture.deployment.bucketUrl, keys.at(i));
        // The two-argument arg() fills %1 and %2 in one pass, so percent signs in the URL are not
        // taken for markers. The later arg(i) fills the lowest marker left: an encoded blank, %20,
        // reads as marker 20, so %3 still gets the index. "fail" turns an HTTP error status into a
        // failed transfer instead of a saved error body.
        QString block = QStringLiteral("url = \"%1\"\noutput = \"%2/%3\"\nfail\n").arg(url, outputDir).arg(i);
        for (const auto &[name, value] :
             S3Utils::downloadFileHeaders(host, QUrl(url).path(QUrl::FullyEncoded), credentials, QDateTime::currentDateTime()))
            block += QStringLiteral("header = \"%1: %2\"\n").arg(name, value);
        blocks.append(block);
    }
    // "next" resets curl's per-transfer options, which is why each block repeats "fail" and
    // carries its own headers.
    return blocks.join(QStringLiteral("next\n"));
}

// Milliseconds for one curl process, ten transfers at a time, to fetch everything; -1 when
// it failed.
double curlFloor(const QString &config, const QString &dir)
{
    const QString file = dir + QStringLiteral("/curl.conf");
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(config.toUtf8()) < 0)
        return -1;
    // Closing flushes the config to disk before curl reads it.
    out.close();
    QProcess curl;
    QElapsedTimer timer;
    // Started before the process, so the floor includes launching curl but not signing, which was
    // done while the config was built.
    timer.start();
    curl.start(QStringLiteral("curl"), {QStringLiteral("--silent"), QStringLiteral("--show-error"),
                                        QStringLiteral("--parallel"), QStringLiteral("--parallel-max"),
                                        QString::number(kCurlTransfers), QStringLiteral("--config"), file});
    // The exit code is read only once curl has finished; a timeout or a failed launch already
    // makes this false.
    const bool done = curl.waitForFinished(60000) && curl.exitCode() == 0;
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!done)
        std::printf("curl: %s\n", curl.readAllStandardError().constData());
    return done ? ms : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    LibraryFixture fixture;
    if (!fixture.start() || !fixture.signUpAndLogin(QStringLiteral("bench@example.com"))) {
        std::printf("korvel-local did not start or sign in: %s\nMISS\n", qPrintable(fixture.local.errorString()));
        return 1;
    }
    QStringList keys, urls;
    for (int i = 0; i < kCovers; ++i) {
        keys.append(QStringLiteral("v1/%1/covers/cover %2.jpg").arg(fixture.userId()).arg(i));
        urls.append(S3Utils::downloadUrl(fixture.deployment.bucketUrl, keys.last()));
        fixture.uploadObject(keys.last(), LibraryFixtures::jpeg(300 + i % 7, 450), QStringLiteral("image/jpeg"));
    }
    const auto credentials = syncWait(fixture.users->getCredentials());
    if (!credentials) {
        std::printf("no credentials\nMISS\n");
        return 1;
    }
    auto fileService = std::make_shared<S3FileService>(IdentitySources::credentials(*fixture.users), fixture.http,
                                                       Clock::system());

    std::vector<double> cold, floor, hits;
    for (int run = 0; run < kRuns; ++run) {
        // A new, empty cache directory makes each run cold. It is declared before the cache, so it
        // is removed after the cache is destroyed.
        QTemporaryDir root, curlDir;
        CacheConfig config;
        config.rootDirectory = root.path();
        S3CacheManager cache(config, fileService, Clock::system());
        QElapsedTimer timer;
        timer.start();
        const int fetched = syncWait(fetchAll(cache, urls, keys));
        cold.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Checked before the figures are used, since missing covers would make the cold time look
        // better than it is.
        if (fetched != kCovers) {
            std::printf("only %d of %d covers arrived through the cache\nMISS\n", fetched, kCovers);
            return 1;
        }

        timer.restart();
        int served = 0;
        for (int i = 0; i < kCovers; ++i) {
            auto lookup = cache.getSingleFile(urls.at(i), keys.at(i));
            // Nothing is awaited here: a lookup counts only if its task had already completed when
            // the call returned, so one that had to suspend is a miss.
            served += lookup.isReady() ? 1 : 0;
        }
        hits.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (served != kCovers) {
            std::printf("only %d of %d lookups were answered from disk\nMISS\n", served, kCovers);
            return 1;
        }

        // The config is rebuilt in each run, so its signatures carry a current time. Running curl
        // right after the cache lets slow spells of the machine touch both figures.
        floor.push_back(curlFloor(curlConfig(fixture, *credentials, keys, curlDir.path()), curlDir.path()));
        if (floor.back() < 0) {
            std::printf("curl failed\nMISS\n");
            return 1;
        }
    }

    const double coldMs = median(cold), floorMs = median(floor), hitMs = median(hits);
    // A ratio of two medians, not the median of per-run ratios: 240 ms against 200 ms gives 1.20,
    // which still passes, while hits of exactly 10 ms do not.
    const double ratio = coldMs / floorMs;
    std::printf("cold, through the cache:   %8.1f ms for %d covers (median of %d)\n", coldMs, kCovers, kRuns);
    std::printf("floor, one curl, %d at once: %6.1f ms for the same GETs\n", kCurlTransfers, floorMs);
    std::printf("ratio:                     %8.2f (target <= %.1f)\n", ratio, kColdTarget);
    std::printf("hit path:                  %8.3f ms for %d lookups (target < %.0f ms)\n", hitMs, kCovers, kHitTargetMs);
    const bool pass = ratio <= kColdTarget && hitMs < kHitTargetMs;
    std::printf("%s cold %.1f ms / floor %.1f ms = %.2f; hits %.3f ms\n", pass ? "PASS" : "MISS", coldMs, floorMs, ratio,
                hitMs);
    return pass ? 0 : 1;
}
