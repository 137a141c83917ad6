// The file cache against korvel-local's bucket. Cold: 200 covers fetched through the
// cache (signing, download, store) against the same 200 signed GETs made by 10 parallel
// curl processes (the floor); target at most 1.5 times the floor. Hit: 200 lookups of
// cached covers; target well under 10 ms in total.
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
constexpr int kCurlProcesses = 10;
constexpr int kRuns = 5;
constexpr double kColdTarget = 1.5;
constexpr double kHitTargetMs = 10.0;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QCoro::Task<int> fetchAll(S3CacheManager &cache, QStringList urls, QStringList keys)
{
    std::vector<QCoro::Task<QString>> tasks;
    for (qsizetype i = 0; i < keys.size(); ++i)
        tasks.push_back(cache.getSingleFile(urls.at(i), keys.at(i)));
    int fetched = 0;
    for (auto &task : tasks) {
        if (QFile::exists(co_await std::move(task)))
            ++fetched;
    }
    co_return fetched;
}

// One curl config per process: its share of the URLs, each with its own signed headers.
QStringList curlConfigs(const LibraryFixture &fixture, const AwsCredentials &credentials, const QStringList &keys,
                        const QString &outputDir)
{
    std::vector<QStringList> blocks(kCurlProcesses);
    const QString host = S3Utils::signedHost(fixture.deployment.bucketUrl);
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QString url = S3Utils::downloadUrl(fixture.deployment.bucketUrl, keys.at(i));
        QString block = QStringLiteral("url = \"%1\"\noutput = \"%2/%3\"\nfail\nsilent\nshow-error\n").arg(url, outputDir).arg(i);
        for (const auto &[name, value] :
             S3Utils::downloadFileHeaders(host, QUrl(url).path(QUrl::FullyEncoded), credentials, QDateTime::currentDateTime()))
            block += QStringLiteral("header = \"%1: %2\"\n").arg(name, value);
        blocks[i % kCurlProcesses].append(block);
    }
    QStringList configs;
    for (const QStringList &share : blocks)
        configs.append(share.join(QStringLiteral("next\n"))); // "next" only between URLs
    return configs;
}

// Milliseconds for the 10 curl processes to fetch everything; -1 when one of them failed.
double curlFloor(const QStringList &configs, const QString &dir)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    QElapsedTimer timer;
    timer.start();
    for (qsizetype i = 0; i < configs.size(); ++i) {
        const QString file = QStringLiteral("%1/curl-%2.conf").arg(dir).arg(i);
        QFile config(file);
        if (!config.open(QIODevice::WriteOnly) || config.write(configs.at(i).toUtf8()) < 0)
            return -1;
        config.close();
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->start(QStringLiteral("curl"), {QStringLiteral("--config"), file});
    }
    bool ok = true;
    for (auto &process : processes) {
        const bool done = process->waitForFinished(60000) && process->exitCode() == 0;
        if (!done)
            std::printf("curl: %s\n", process->readAllStandardError().constData());
        ok = done && ok;
    }
    return ok ? double(timer.nsecsElapsed()) / 1e6 : -1;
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
        QTemporaryDir root, curlDir;
        CacheConfig config;
        config.rootDirectory = root.path();
        S3CacheManager cache(config, fileService, Clock::system());
        QElapsedTimer timer;
        timer.start();
        const int fetched = syncWait(fetchAll(cache, urls, keys));
        cold.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (fetched != kCovers) {
            std::printf("only %d of %d covers arrived through the cache\nMISS\n", fetched, kCovers);
            return 1;
        }

        timer.restart();
        int served = 0;
        for (int i = 0; i < kCovers; ++i) {
            auto lookup = cache.getSingleFile(urls.at(i), keys.at(i));
            served += lookup.isReady() ? 1 : 0;
        }
        hits.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (served != kCovers) {
            std::printf("only %d of %d lookups were answered from disk\nMISS\n", served, kCovers);
            return 1;
        }

        floor.push_back(curlFloor(curlConfigs(fixture, *credentials, keys, curlDir.path()), curlDir.path()));
        if (floor.back() < 0) {
            std::printf("curl failed\nMISS\n");
            return 1;
        }
    }

    const double coldMs = median(cold), floorMs = median(floor), hitMs = median(hits);
    const double ratio = coldMs / floorMs;
    std::printf("cold, through the cache:   %8.1f ms for %d covers (median of %d)\n", coldMs, kCovers, kRuns);
    std::printf("floor, %d curl processes: %8.1f ms for the same GETs\n", kCurlProcesses, floorMs);
    std::printf("ratio:                     %8.2f (target <= %.1f)\n", ratio, kColdTarget);
    std::printf("hit path:                  %8.3f ms for %d lookups (target < %.0f ms)\n", hitMs, kCovers, kHitTargetMs);
    const bool pass = ratio <= kColdTarget && hitMs < kHitTargetMs;
    std::printf("%s cold %.1f ms / floor %.1f ms = %.2f; hits %.3f ms\n", pass ? "PASS" : "MISS", coldMs, floorMs, ratio,
                hitMs);
    return pass ? 0 : 1;
}
