// The file cache over a loopback bucket: hits without network, limits, expiry with a
// pinned clock, the download limit, broken downloads, hostile keys and a broken index.
#include "counting_file_service.h"
#include "canned_server.h"

#include "signing/sigv4.h"
#include "core/clock.h"
#include "core/http_client.h"
#include "service/cache/cache_validity.h"
#include "service/cache/s3_cache_manager.h"
#include "utils/s3.h"

#include "file_modes.h"
#include "sync_wait.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

namespace {

// Being 64-bit keeps the products right: 30 days are 2,592,000,000 ms, more than a 32-bit int can
// hold.
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// Takes the tasks by value so that they live in the coroutine frame while it waits. Awaiting them
// one by one does not run them one by one: a QCoro task starts when it is created. The paths come
// back in the order of the tasks, and the first failure is thrown to the caller.
QCoro::Task<QStringList> allOf(std::vector<QCoro::Task<QString>> tasks)
{
    QStringList paths;
    for (auto &task : tasks)
        paths.append(co_await std::move(task));
    co_return paths;
}

// A file that cannot be opened reads as empty, so comparing with a non-empty text also checks that
// the file exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test builds its cache through makeCache() after init() has set up an empty directory, a
// fresh bucket and a pinned clock. Time passes only by m_clock->advance(), and the bucket's
// request count tells a cache hit from a download.
class TestCacheManager : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<CannedServer> m_bucket;
    std::shared_ptr<FixedClock> m_clock;
    // Wraps the real HTTP service and records how many downloads ran at once, which
    // downloadsRunTenAtATime() reads.
    std::shared_ptr<CountingFileService> m_files;

    // Calling it again with the same root opens the same files and index, which is how the tests
    // play a restart; they destroy the first cache before opening the second.
    std::shared_ptr<S3CacheManager> makeCache(const QString &root = {})
    {
        CacheConfig config;
        config.rootDirectory = root.isEmpty() ? m_root->path() : root;
        return std::make_shared<S3CacheManager>(config, m_files, m_clock);
    }
    QString urlOf(const QString &key) const { return S3Utils::downloadUrl(m_bucket->url(), key); }
    // The object is filed under the encoded path that a request for the key will carry, so a key
    // with spaces or brackets is found too. Putting a key again replaces its answer.
    void putObject(const QString &key, const QByteArray &body, CannedServer::Headers headers = {})
    {
        m_bucket->put(SigV4::s3KeyPath(key).toUtf8(), {200, body, std::move(headers)});
    }
    QString get(S3CacheManager &cache, const QString &key) { return syncWait(cache.getSingleFile(urlOf(key), key)); }
    // Hidden files are listed as well, so a partial download left under a dotted name would not go
    // unnoticed.
    QStringList filesIn(const S3CacheManager &cache) const
    {
        return QDir(cache.directory()).entryList(QDir::Files | QDir::Hidden);
    }

private slots:
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        m_bucket = std::make_unique<CannedServer>();
        m_bucket->setFallback(CannedServer::noSuchKey());
        m_clock = std::make_shared<FixedClock>(QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC));
        m_files = std::make_shared<CountingFileService>(
            std::make_shared<HttpFileService>(std::make_shared<HttpClient>(10000), 10000));
    }

    void secondGetIsServedFromDiskWithoutNetwork()
    {
        auto cache = makeCache();
        putObject("v1/u/book.epub", "epub bytes");
        const QString first = get(*cache, "v1/u/book.epub");
        QCOMPARE(readAll(first), QByteArray("epub bytes"));
        QCOMPARE(m_bucket->requestCount(), 1);

        QCOMPARE(get(*cache, "v1/u/book.epub"), first);
        QCOMPARE(cache->cachedFile("v1/u/book.epub"), std::optional<QString>(first));
        QCOMPARE(m_bucket->requestCount(), 1);
    }

    // All three calls name the same key and must end in one request and one path.
    void concurrentCallersShareOneDownload()
    {
        auto cache = makeCache();
        putObject("v1/u/cover.jpg", "jpeg");
        // The delay keeps the first download in flight while the other two callers arrive; without
        // it they might simply find a finished copy.
        m_bucket->setDelayMs(100);
        std::vector<QCoro::Task<QString>> tasks;
        for (int i = 0; i < 3; ++i)
            tasks.push_back(cache->getSingleFile(urlOf("v1/u/cover.jpg"), "v1/u/cover.jpg"));
        const QStringList paths = syncWait(allOf(std::move(tasks)));
        QCOMPARE(m_bucket->requestCount(), 1);
        QCOMPARE(paths.size(), 3);
        QCOMPARE(paths.count(paths.first()), 3);
    }

    // The clock stands at 12:00 UTC on 5 March 2024, so an Expires of 13:00 is worth 3,600,000 ms,
    // and max-age=600, counted in seconds, is worth 600,000.
    void validityFromCachingHeaders_data()
    {
        QTest::addColumn<QByteArray>("cacheControl");
        QTest::addColumn<QByteArray>("expires");
        QTest::addColumn<qint64>("validForMs");
        QTest::newRow("no header: the stale period") << QByteArray() << QByteArray() << 30 * kDayMs;
        QTest::newRow("max-age") << QByteArray("public, max-age=600") << QByteArray() << qint64(600000);
        // Expires alone would give an hour; the 60 seconds of max-age decide.
        QTest::newRow("max-age wins over Expires") << QByteArray("max-age=60") << QByteArray("Tue, 05 Mar 2024 13:00:00 GMT")
                                                   << qint64(60000);
        QTest::newRow("Expires") << QByteArray() << QByteArray("Tue, 05 Mar 2024 13:00:00 GMT") << qint64(3600000);
        QTest::newRow("no-cache") << QByteArray("no-cache") << QByteArray() << qint64(0);
        QTest::newRow("no-store") << QByteArray("No-Store") << QByteArray() << qint64(0);
        // An Expires that is no date counts as already past, not as missing, which would have
        // given 30 days.
        QTest::newRow("Expires not a date") << QByteArray() << QByteArray("0") << qint64(0);
    }
    void validityFromCachingHeaders()
    {
        QFETCH(QByteArray, cacheControl);
        QFETCH(QByteArray, expires);
        QFETCH(qint64, validForMs);
        const QDateTime now = m_clock->now();
        QCOMPARE(CacheValidity::validUntil(cacheControl, expires, now, 30 * kDayMs), now.addMSecs(validForMs));
    }

    // With max-age=60 the copy is still a hit at 59 seconds and is out of date at 61, when
    // cachedFile() stops offering it and a get asks the bucket a second time.
    void expiredCopyIsDownloadedAgain()
    {
        auto cache = makeCache();
        putObject("v1/u/t.json", "transcript", {{"Cache-Control", "max-age=60"}});
        get(*cache, "v1/u/t.json");
        m_clock->advance(59000);
        get(*cache, "v1/u/t.json");
        QCOMPARE(m_bucket->requestCount(), 1);
        m_clock->advance(2000);
        QVERIFY(!cache->cachedFile("v1/u/t.json"));
        get(*cache, "v1/u/t.json");
        QCOMPARE(m_bucket->requestCount(), 2);
    }

    // Past its validity a copy is asked for again; what the bucket cannot answer for want of
    // a network falls back on the copy kept, what it answers (a removed object) does not.
    void expiredCopyWhenTheBucketCannotAnswer_data()
    {
        QTest::addColumn<bool>("hadCopy");
        QTest::addColumn<bool>("bucketReachable");
        QTest::addColumn<QString>("outcome"); // the file's bytes, or the error's text
        // Taken from the exception itself, so the row does not depend on how the message is
        // worded.
        const QString notHere = QString::fromUtf8(NotOnThisComputer().what());
        QTest::newRow("offline, copy kept: served") << true << false << QStringLiteral("old bytes");
        QTest::newRow("offline, no copy: not on this computer") << false << false << notHere;
        QTest::newRow("online, object removed: the bucket's answer")
            << true << true << QStringLiteral("HTTP 404 NoSuchKey");
    }
    void expiredCopyWhenTheBucketCannotAnswer()
    {
        QFETCH(bool, hadCopy);
        QFETCH(bool, bucketReachable);
        QFETCH(QString, outcome);
        auto cache = makeCache();
        const QString key = QStringLiteral("v1/u/book.epub");
        // Worked out now, because urlOf() asks m_bucket for its address and the bucket may be gone
        // by the time of the download.
        const QString url = urlOf(key);
        if (hadCopy) {
            putObject(key, "old bytes", {{"Cache-Control", "max-age=60"}});
            get(*cache, key);
            m_clock->advance(61000);
            QVERIFY(!cache->cachedFile(key));
        }
        // The old bytes can no longer come from the bucket, so if they are returned they came from
        // the kept copy.
        m_bucket->put(SigV4::s3KeyPath(key).toUtf8(), CannedServer::noSuchKey());
        if (!bucketReachable)
            m_bucket.reset(); // nothing listens on the bucket's port any more
        // Holds either the file's bytes or the error's text, so one comparison serves all rows. It
        // compares only the beginning, since an error may go on with the server's message.
        QString got;
        try {
            got = QString::fromUtf8(readAll(syncWait(cache->getSingleFile(url, key))));
        } catch (const FileDownloadError &e) {
            got = QString::fromUtf8(e.what());
        }
        QVERIFY2(got.startsWith(outcome), qPrintable(got));
    }

    // The settings screen's size of what is kept, and its removal: every file goes, and a
    // download running meanwhile does not bring one back.
    void keptBytesAndRemovingAll()
    {
        auto cache = makeCache();
        putObject("v1/u/a.epub", QByteArray(1000, 'a'));
        putObject("v1/u/b.jpg", QByteArray(234, 'b'));
        putObject("v1/u/c.mp3", QByteArray(10, 'c'));
        get(*cache, "v1/u/a.epub");
        get(*cache, "v1/u/b.jpg");
        // 1000 + 234 bytes; c.mp3 is in the bucket but has not been fetched, so it does not count.
        QCOMPARE(cache->keptBytes(), qint64(1234));

        m_bucket->setDelayMs(100);
        auto running = cache->getSingleFile(urlOf("v1/u/c.mp3"), "v1/u/c.mp3");
        // Waits until the third request has reached the bucket, after those for a and b, so that
        // removeAll() really meets a running download.
        QTRY_COMPARE(m_bucket->requestCount(), 3);
        cache->removeAll();
        QCOMPARE(cache->keptBytes(), qint64(0));
        QCOMPARE(cache->objectCount(), 0);
        QVERIFY_THROWS_EXCEPTION(DownloadWithdrawn, syncWait(std::move(running)));
        // Asked again after the download has ended, since that is the moment at which it could
        // have put its file back.
        QCOMPARE(cache->objectCount(), 0);
        QCOMPARE(filesIn(*cache), QStringList());
    }

    void keepsAtMost200Objects()
    {
        auto cache = makeCache();
        // Runs from 0 to 200, which makes 201 objects, one more than the limit.
        for (int i = 0; i <= 200; ++i) {
            const QString key = QStringLiteral("v1/u/cover-%1.jpg").arg(i);
            putObject(key, QByteArray::number(i));
            get(*cache, key);
            // A second between the downloads gives each object its own time of last use, so it is
            // certain that cover-0 is the oldest.
            m_clock->advance(1000);
        }
        QCOMPARE(cache->objectCount(), 200);
        QCOMPARE(filesIn(*cache).size(), 200);
        QVERIFY2(!cache->cachedFile("v1/u/cover-0.jpg"), "the least recently used object goes first");
        QVERIFY(cache->cachedFile("v1/u/cover-1.jpg"));
        QVERIFY(cache->cachedFile("v1/u/cover-200.jpg"));
    }

    // Object a is last used on day 0. On day 29 the download of b leaves it alone; on day 31 the
    // download of c removes it, and b, then 2 days unused, stays.
    void objectsUnusedFor30DaysAreRemoved()
    {
        auto cache = makeCache();
        putObject("v1/u/a.epub", "a");
        putObject("v1/u/b.epub", "b");
        putObject("v1/u/c.epub", "c");
        const QString a = get(*cache, "v1/u/a.epub");
        m_clock->advance(29 * kDayMs);
        get(*cache, "v1/u/b.epub");
        // Looks at the disk instead of asking the cache for the file, so the check itself cannot
        // count as a use of a.
        QVERIFY2(QFile::exists(a), "29 days unused is not yet stale");
        m_clock->advance(2 * kDayMs);
        get(*cache, "v1/u/c.epub");
        QVERIFY(!QFile::exists(a));
        QCOMPARE(cache->objectCount(), 2);

        // A cache opened long after its last use starts clean.
        cache.reset();
        // Now day 62: b was last used 33 days ago and c 31, so opening the cache removes both
        // without any download.
        m_clock->advance(31 * kDayMs);
        QCOMPARE(makeCache()->objectCount(), 0);
    }

    // An object kept on the reader's word outlives the clean-ups by age and by number, in
    // this run and the next, and stays kept when a newer copy replaces it; let go, it is
    // cleaned up like any other.
    void keptObjectsAreNeverCleanedUp()
    {
        auto cache = makeCache();
        putObject("v1/u/kept.epub", "kept");
        const QString kept = get(*cache, "v1/u/kept.epub");
        QSignalSpy changes(cache.get(), &S3CacheManager::objectsChanged);
        cache->setKept("v1/u/kept.epub", true);
        QCOMPARE(changes.size(), 1);
        cache->setKept("v1/u/not-here.epub", true); // nothing to keep
        QVERIFY(!cache->isKept("v1/u/not-here.epub"));
        // Writes the kept mark to the index on disk before the cache goes, so the next one can
        // read it.
        cache->flushIndex();
        cache.reset();

        m_clock->advance(31 * kDayMs); // unused for a month
        cache = makeCache();
        QVERIFY(cache->isKept("v1/u/kept.epub"));
        // The kept object counts towards the limit: 201 others and itself make 202, so two have to
        // go, and those are cover-0 and cover-1.
        for (int i = 0; i < 201; ++i) { // and 201 others used since
            const QString key = QStringLiteral("v1/u/cover-%1.jpg").arg(i);
            putObject(key, QByteArray::number(i));
            get(*cache, key);
            m_clock->advance(1000);
        }
        // keptFile() still names the file although its 30 days of validity have passed.
        QCOMPARE(cache->keptFile("v1/u/kept.epub"), std::optional<QString>(kept));
        QCOMPARE(cache->objectCount(), 200);
        QVERIFY(!cache->cachedFile("v1/u/cover-1.jpg")); // the least recently used others went instead
        QVERIFY(cache->cachedFile("v1/u/cover-2.jpg"));

        m_clock->advance(31 * kDayMs); // past its validity: a newer copy, still kept
        putObject("v1/u/kept.epub", "kept, again");
        QCOMPARE(readAll(get(*cache, "v1/u/kept.epub")), QByteArray("kept, again"));
        QVERIFY(cache->isKept("v1/u/kept.epub"));

        // The object was last fetched 31 days before the next download, so with its mark gone it
        // is as stale as any other and that download's clean-up takes it.
        cache->setKept("v1/u/kept.epub", false);
        m_clock->advance(31 * kDayMs);
        putObject("v1/u/new.epub", "new");
        get(*cache, "v1/u/new.epub");
        QVERIFY(!cache->keptFile("v1/u/kept.epub"));
    }

    void downloadsRunTenAtATime()
    {
        auto cache = makeCache();
        std::vector<QCoro::Task<QString>> tasks;
        m_bucket->setDelayMs(150);
        for (int i = 0; i < 25; ++i) {
            const QString key = QStringLiteral("v1/u/slow-%1.pdf").arg(i);
            putObject(key, "pdf " + QByteArray::number(i));
            tasks.push_back(cache->getSingleFile(urlOf(key), key));
        }
        // Counted before the event loop has run: the tasks start as they are created, the first
        // ten become active and the other 15 wait.
        QCOMPARE(cache->activeDownloads(), 10);
        QCOMPARE(cache->queuedDownloads(), 15);
        const QStringList paths = syncWait(allOf(std::move(tasks)));
        QCOMPARE(paths.size(), 25);
        // The service must have seen exactly ten at its peak. The bucket is only held to at most
        // ten, since requests may reach it a little apart.
        QCOMPARE(m_files->maxActive(), 10);
        QVERIFY(m_bucket->maxInFlight() <= 10);
        QCOMPARE(m_bucket->requestCount(), 25);
        QCOMPARE(cache->activeDownloads(), 0);
        // The last to be queued still gets its own bytes, so waiting does not mix up the keys.
        QCOMPARE(readAll(paths.at(24)), QByteArray("pdf 24"));
    }

    void brokenDownloadLeavesNoEntry_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<qsizetype>("cutAfter");
        QTest::addColumn<QString>("error");
        // Status 0 puts nothing in the bucket, so its fallback answers with a 404.
        QTest::newRow("missing object") << 0 << qsizetype(-1) << QStringLiteral("HTTP 404 NoSuchKey");
        QTest::newRow("refused") << 403 << qsizetype(-1) << QStringLiteral("HTTP 403 AccessDenied: Access Denied");
        // The answer starts as a good 200 and ends after 100 of its 1000 bytes; a status check
        // alone would take it for a whole file.
        QTest::newRow("cut short") << 200 << qsizetype(100) << QStringLiteral("broke off");
    }
    void brokenDownloadLeavesNoEntry()
    {
        QFETCH(int, status);
        QFETCH(qsizetype, cutAfter);
        QFETCH(QString, error);
        auto cache = makeCache();
        const QString key = QStringLiteral("v1/u/big.epub");
        if (status == 403)
            m_bucket->put(SigV4::s3KeyPath(key).toUtf8(),
                          {403, "<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>"});
        else if (status == 200)
            m_bucket->put(SigV4::s3KeyPath(key).toUtf8(), {200, QByteArray(1000, 'x'), {}, cutAfter});

        try {
            get(*cache, key);
            QFAIL("the download should have failed");
        } catch (const FileDownloadError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(error), e.what());
        }
        QVERIFY(!cache->cachedFile(key));
        QCOMPARE(cache->objectCount(), 0);
        QVERIFY2(filesIn(*cache).isEmpty(), qPrintable(filesIn(*cache).join(", ")));

        // A failure is not remembered: the same key downloads normally as soon as the bucket has
        // it.
        putObject(key, "whole");
        QCOMPARE(readAll(get(*cache, key)), QByteArray("whole"));
    }

    // Object keys come from outside the cache and may look like paths. Whatever the key, the file
    // has to lie directly in the object folder.
    void keysNeverBecomePaths_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("climbing out") << QStringLiteral("../../outside.epub");
        QTest::newRow("climbing inside a key") << QStringLiteral("v1/../../../etc/passwd");
        QTest::newRow("absolute") << QStringLiteral("/tmp/absolute.pdf");
        QTest::newRow("spaces and brackets") << QStringLiteral("v1/u/My Book (2).epub");
        QTest::newRow("non-ASCII") << QStringLiteral("v1/ü/ß.pdf");
    }
    void keysNeverBecomePaths()
    {
        QFETCH(QString, key);
        auto cache = makeCache();
        // Any path is answered, so the test does not depend on how such a key ends up being
        // written in the URL.
        m_bucket->setFallback({200, "content"});
        const QString path = get(*cache, key);
        // The canonical path of a QFileInfo is its folder with links and dots resolved, so a file
        // in a subfolder would fail here as well.
        QCOMPARE(QFileInfo(path).canonicalPath(), QDir(cache->directory()).canonicalPath());
        QVERIFY(!QFileInfo(path).fileName().contains(QLatin1String("..")));
        QCOMPARE(readAll(path), QByteArray("content"));
        cache->flushIndex();
        const QStringList inRoot = QDir(m_root->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // The listing is sorted by name and must hold just the object folder and the index;
        // anything else the cache wrote into its root would show up.
        QCOMPARE(inRoot, QStringList({QStringLiteral("s3CacheManager"), QStringLiteral("s3CacheManager.json")}));
    }

    void removedObjectIsDownloadedAgain()
    {
        auto cache = makeCache();
        putObject("v1/u/book.epub", "v1");
        const QString path = get(*cache, "v1/u/book.epub");
        cache->removeFile("v1/u/book.epub");
        QVERIFY(!QFile::exists(path));
        QVERIFY(!cache->cachedFile("v1/u/book.epub"));
        putObject("v1/u/book.epub", "v2");
        QCOMPARE(readAll(get(*cache, "v1/u/book.epub")), QByteArray("v2"));
        QCOMPARE(m_bucket->requestCount(), 2);
    }

    // The bucket holds its answer back until the object has been removed, then sends the old copy
    // complete. The download succeeds as far as HTTP goes, yet the caller must get an error and
    // nothing may be stored.
    void removalWinsOverADownloadInFlight()
    {
        auto cache = makeCache();
        putObject("v1/u/book.epub", "old copy");
        m_bucket->hold();
        bool failed = false;
        QString message;
        // The lambda captures nothing and takes what it needs as parameters, because the closure
        // is gone at the end of this statement while the coroutine is still waiting. QCoro lets it
        // run on though its task is dropped, and the outcome comes back through failed and
        // message.
        [](S3CacheManager &cache, QString url, bool &failed, QString &message) -> QCoro::Task<> {
            try {
                co_await cache.getSingleFile(url, QStringLiteral("v1/u/book.epub"));
            } catch (const std::exception &e) {
                failed = true;
                message = QString::fromUtf8(e.what());
            }
        }(*cache, urlOf("v1/u/book.epub"), failed, message);
        // The removal must come after the request has arrived; earlier there would be no download
        // in flight to withdraw.
        QTRY_COMPARE(m_bucket->requestCount(), 1);

        cache->removeFile("v1/u/book.epub"); // the item was deleted meanwhile
        m_bucket->release();
        QTRY_VERIFY(failed);
        QCOMPARE(message, QStringLiteral("the object was removed while it was downloading"));
        QCOMPARE(cache->objectCount(), 0);
        QVERIFY(!cache->cachedFile("v1/u/book.epub"));
        QCOMPARE(filesIn(*cache), QStringList());

        // The withdrawal applies to the old download only; the key itself can be fetched and
        // cached again.
        putObject("v1/u/book.epub", "new copy"); // uploaded again under the same name
        QCOMPARE(readAll(get(*cache, "v1/u/book.epub")), QByteArray("new copy"));
        QCOMPARE(m_bucket->requestCount(), 2);
    }

    void indexOnDiskSurvivesARestart()
    {
        auto cache = makeCache();
        putObject("v1/u/book.epub", "epub");
        const QString path = get(*cache, "v1/u/book.epub");
        // No flushIndex() comes first: closing the cache has to leave a usable index by itself.
        cache.reset();
        auto reopened = makeCache();
        QCOMPARE(reopened->cachedFile("v1/u/book.epub"), std::optional<QString>(path));
        QCOMPARE(m_bucket->requestCount(), 1);
    }

    void brokenIndexIsRebuilt_data()
    {
        QTest::addColumn<QByteArray>("indexText"); // empty: the index file is gone
        QTest::newRow("not JSON") << QByteArray("{\"version\": 1, \"entries\": [");
        QTest::newRow("missing") << QByteArray();
        // The file name is the only thing wrong here. The key is right, the length of 4 fits
        // "epub", and 9e15 is far beyond the pinned date in milliseconds, about 1.7e12, so the
        // entry must be refused for naming a file outside the folder.
        QTest::newRow("entry naming another file") << QByteArray(
            "{\"version\":1,\"entries\":[{\"key\":\"v1/u/book.epub\",\"file\":\"../../elsewhere\",\"validTill\":9e15,"
            "\"touched\":9e15,\"length\":4}]}");
    }
    void brokenIndexIsRebuilt()
    {
        QFETCH(QByteArray, indexText);
        auto cache = makeCache();
        putObject("v1/u/book.epub", "epub");
        get(*cache, "v1/u/book.epub");
        const QString indexPath = cache->indexPath();
        // The cache is closed before its index is replaced, since closing it writes the index and
        // would undo the damage.
        cache.reset();
        QFile::remove(indexPath);
        if (!indexText.isEmpty()) {
            QFile index(indexPath);
            QVERIFY(index.open(QIODevice::WriteOnly));
            index.write(indexText);
        }

        auto rebuilt = makeCache();
        QCOMPARE(rebuilt->objectCount(), 0);
        // The epub from the first cache is still on disk when the second one opens. With no entry
        // naming it, it could never be served or counted, so it is removed.
        QVERIFY2(filesIn(*rebuilt).isEmpty(), "files no entry names are dropped");
        QCOMPARE(readAll(get(*rebuilt, "v1/u/book.epub")), QByteArray("epub"));
        QCOMPARE(m_bucket->requestCount(), 2);
    }

    // The user's books are theirs alone: the cache root and its object folder are 0700
    // (also when an older version left them open), every cached file and the index 0600.
    void cacheIsOwnerOnly_data()
    {
        QTest::addColumn<bool>("existedOpen");
        QTest::newRow("made by the cache") << false;
        QTest::newRow("left open by an older version") << true;
    }
    void cacheIsOwnerOnly()
    {
        QFETCH(bool, existedOpen);
        // A folder below the temporary directory, since QTemporaryDir makes its own directory
        // private already and would prove nothing about the cache.
        const QString root = m_root->filePath("cache/Korvel");
        // Together these make mode 0755: everything for the owner, reading and entering for group
        // and others.
        const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                          QFile::ReadOther | QFile::ExeOther;
        if (existedOpen) {
            QVERIFY(QDir().mkpath(root + "/s3CacheManager"));
            QVERIFY(QFile::setPermissions(root, open));
            QVERIFY(QFile::setPermissions(root + "/s3CacheManager", open));
        }
        auto cache = makeCache(root);
        putObject("v1/u/book.epub", "epub");
        putObject("v1/u/transcript.json", "{}");
        const QStringList files{get(*cache, "v1/u/book.epub"), get(*cache, "v1/u/transcript.json")};
        // The index must be on disk before its mode can be read.
        cache->flushIndex();
        QCOMPARE(fileMode(root), 0700);
        QCOMPARE(fileMode(cache->directory()), 0700);
        QCOMPARE(fileMode(cache->indexPath()), 0600);
        for (const QString &file : files)
            QCOMPARE(fileMode(file), 0600);
    }
};

// The cache needs an event loop for its downloads but no GUI, so a QCoreApplication will do.
QTEST_GUILESS_MAIN(TestCacheManager)
#include "tst_cache_manager.moc"
