// BookService over a canned GraphQL peer and a loopback bucket: deletion drops the cached
// files whatever the server answers, and every download and streamed source is signed
// afresh with the user's complete credentials only.
#include "api_answers.h"
#include "canned_server.h"
#include "canned_server.h"

#include "core/clock.h"
#include "core/http_client.h"
#include "service/api/client.h"
#include "service/book_service.h"
#include "service/cache/s3_cache_manager.h"
#include "service/cache/s3_file_service.h"

#include "sync_wait.h"
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// All four strings are filled in, so a test can blank one and know that the gap is the cause. The
// part of the identity id before the colon, eu-west-2, is also the region that
// streamedSourceHeaders expects in the credential scope.
const AwsCredentials kCredentials{QStringLiteral("ASIALOCALKEY"), QStringLiteral("local/secret+key"),
                                  QStringLiteral("FwoGZXIvYXdzEB4aDP//session+token=="),
                                  QStringLiteral("eu-west-2:0f0c1c6e-1111-2222-3333-444455556666"), 0};

// Takes its argument by value so that the coroutine owns a copy; a reference to m_credentials
// could change under it when a test assigns new ones.
QCoro::Task<std::optional<AwsCredentials>> credentialsOf(std::optional<AwsCredentials> credentials)
{
    co_return credentials;
}

QCoro::Task<std::optional<QString>> accessToken()
{
    co_return QStringLiteral("eyJ.access.token");
}

// The main file key is set in both cases. Without the flag the cover and transcript keys keep
// their default, which is how a book that has neither is described.
Book bookWith(bool coverAndTranscript)
{
    Book book;
    book.author = QStringLiteral("Cy");
    book.title = QStringLiteral("C");
    book.fileName = QStringLiteral("c.mp3");
    book.type = BookType::MP3;
    book.bookFileKey = QStringLiteral("v1/u/c.mp3");
    if (coverAndTranscript) {
        book.coverFileKey = QStringLiteral("v1/u/c.jpg");
        book.transcriptFileKey = QStringLiteral("v1/u/c.json");
    }
    return book;
}

} // namespace

// init() rebuilds the servers, clock, cache and service for each test function and each data row,
// so request counts and cached objects start from zero. The lambdas given to the service capture
// this and read the members when called, which lets a test change them after init().
class TestBookService : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    std::unique_ptr<CannedServer> m_api;
    std::unique_ptr<CannedServer> m_bucket;
    // One clock shared by the cache, its file service and the book service, so moving it changes
    // the signing time for all of them.
    std::shared_ptr<FixedClock> m_clock;
    // Read on each request for credentials, not once in init(); a test may assign it at any point
    // before the call it concerns.
    std::optional<AwsCredentials> m_credentials;
    std::shared_ptr<S3CacheManager> m_cache;
    std::unique_ptr<BookService> m_service;
    // The results reported by the client's analytics hook, in the order they came.
    QStringList m_deleteEvents;

private slots:
    void init()
    {
        m_api = std::make_unique<CannedServer>();
        m_bucket = std::make_unique<CannedServer>();
        // A key that no test has put gets this answer, so a wrongly encoded path shows up as a
        // failed download.
        m_bucket->setFallback(CannedServer::noSuchKey());
        m_clock = std::make_shared<FixedClock>(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 456), Qt::UTC));
        m_credentials = kCredentials;
        m_deleteEvents.clear();
        const CredentialsSource credentials = [this] { return credentialsOf(m_credentials); };
        auto http = std::make_shared<HttpClient>(5000);
        CacheConfig config;
        // The folder is named after the function and the data tag, because m_root outlives a
        // single test. With a shared folder, files left by an earlier row would upset the
        // objectCount() checks. A function without data has a null tag, which adds nothing.
        config.rootDirectory = m_root.filePath(QTest::currentTestFunction() + QString::fromLatin1(QTest::currentDataTag()));
        m_cache = std::make_shared<S3CacheManager>(config, std::make_shared<S3FileService>(credentials, http, m_clock),
                                                   m_clock);
        ApiAnalytics analytics;
        analytics.exception = [](const QString &) {};
        analytics.deleteBook = [this](const QString &result) { m_deleteEvents.append(result); };
        auto api = std::make_shared<KorvelApiClient>(m_api->url().resolved(QUrl("/graphql")), http,
                                                     [] { return accessToken(); }, analytics);
        m_service = std::make_unique<BookService>(api, m_cache, credentials, m_bucket->url(), m_clock);
    }

    void deletingABookDropsItsCachedFilesFirst_data()
    {
        QTest::addColumn<bool>("coverAndTranscript");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("deleted, with cover and transcript") << true << QByteArray(ApiAnswers::deletedBook) << true;
        QTest::newRow("refused by the server") << true << QByteArray(ApiAnswers::graphqlError) << false;
        QTest::newRow("only a main file") << false << QByteArray(ApiAnswers::deletedBook) << true;
    }
    // Caches all three files first, then deletes a book that names three or one of them. What must
    // vanish depends on the keys in the book, not on the server's answer.
    void deletingABookDropsItsCachedFilesFirst()
    {
        QFETCH(bool, coverAndTranscript);
        QFETCH(QByteArray, answer);
        QFETCH(bool, deleted);
        // The order matters below: index 2 is the main file, 0 and 1 are the cover and transcript
        // that the book may leave out.
        const QStringList keys{"v1/u/c.jpg", "v1/u/c.json", "v1/u/c.mp3"};
        QStringList paths;
        for (const QString &key : keys) {
            m_bucket->put(SigV4::s3KeyPath(key).toUtf8(), {200, key.toUtf8()});
            paths.append(syncWait(m_service->getFile(key)));
        }
        m_api->enqueueJson(200, answer);
        // Registered only for the refused row, since QTest fails a test whose expected message
        // does not arrive.
        if (!deleted)
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Failed to delete book - "));

        QCOMPARE(syncWait(m_service->deleteBook(bookWith(coverAndTranscript))), deleted);
        QCOMPARE(m_deleteEvents, QStringList({"initiated", deleted ? "success" : "failure"}));
        // The main file must be gone in the refused row too, where deleteBook returns false.
        QVERIFY(!QFile::exists(paths.at(2)));
        QVERIFY(!m_cache->cachedFile(keys.at(2)));
        for (int i = 0; i < 2; ++i) {
            // In the row with only a main file the book does not name these two keys, so their
            // files have to survive the deletion.
            QCOMPARE(QFile::exists(paths.at(i)), !coverAndTranscript);
            QCOMPARE(m_cache->cachedFile(keys.at(i)).has_value(), !coverAndTranscript);
        }
        syncWait(m_service->getFile(keys.at(2)));
        // Three downloads to fill the cache and one more for the main file, which shows that it
        // was really fetched again.
        QCOMPARE(m_bucket->requestCount(), 4);
    }

    void everyDownloadIsSignedAfresh()
    {
        const QString key = QStringLiteral("v1/u/My Book (2).epub");
        // Written out by hand instead of through s3KeyPath, so the encoding itself is checked: the
        // space becomes %20, the parentheses %28 and %29, and the slashes stay.
        const QByteArray path = "/v1/u/My%20Book%20%282%29.epub";
        m_bucket->put(path, {200, "epub"});
        for (int round = 0; round < 2; ++round) {
            syncWait(m_service->getFile(key));
            const CannedServer::Request &request = m_bucket->requests().last();
            QCOMPARE(request.path, path);
            // Computed before the clock moves on, so it uses the same time as the request just
            // made.
            const S3Utils::Headers expected =
                S3Utils::downloadFileHeaders(m_bucket->host(), QString::fromLatin1(path), kCredentials, m_clock->now());
            for (const auto &[name, value] : expected)
                QCOMPARE(request.header(name.toLatin1()), value.toUtf8());
            // The signature covers the host, so the header sent has to be the same host and port
            // text that was signed.
            QCOMPARE(request.header("Host"), m_bucket->host().toLatin1());
            // Without this the second round could be answered from the cache and there would be no
            // second request to inspect.
            m_cache->removeFile(key);
            // One hour on: the first request is dated 14:07:09 and the second 15:07:09, so a
            // reused signature would show.
            m_clock->advance(3600 * 1000);
        }
        QVERIFY(m_bucket->requests().at(0).header("x-amz-date") != m_bucket->requests().at(1).header("x-amz-date"));
    }

    void streamedSourceHeaders()
    {
        // 01:30 at +02:00 is still the 4th in UTC: the date stamp is the UTC one.
        m_clock->set(QDateTime(QDate(2024, 3, 5), QTime(1, 30, 0, 999), Qt::OffsetFromUTC, 2 * 3600));
        const auto headers = syncWait(m_service->downloadFileHeaders("v1/u/a b.mp3"));
        QVERIFY(headers);
        // The checks below go by index, so the order of the headers is part of what is tested, not
        // just their presence.
        QCOMPARE(headers->size(), 4);
        QCOMPARE(headers->at(0).first, QStringLiteral("Authorization"));
        QVERIFY(headers->at(0).second.startsWith(
            QStringLiteral("AWS4-HMAC-SHA256 Credential=ASIALOCALKEY/20240304/eu-west-2/s3/aws4_request,")));
        QCOMPARE(headers->at(1), std::make_pair(QStringLiteral("x-amz-content-sha256"),
                                                QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")));
        // 01:30:00.999 at +02:00 is 23:30:00.999 UTC on the 4th; the milliseconds are cut off, not
        // rounded up to 23:30:01.
        QCOMPARE(headers->at(2), std::make_pair(QStringLiteral("x-amz-date"), QStringLiteral("20240304T233000Z")));
        QCOMPARE(headers->at(3), std::make_pair(QStringLiteral("x-amz-security-token"), kCredentials.sessionToken));
        // Only the start of the Authorization value was checked above; this compares the whole of
        // it, signed over the path with the space as %20.
        QCOMPARE(*headers, S3Utils::downloadFileHeaders(m_bucket->host(), "/v1/u/a%20b.mp3", kCredentials, m_clock->now()));
    }

    void incompleteCredentialsSignNothing_data()
    {
        QTest::addColumn<std::optional<AwsCredentials>>("credentials");
        // Three full copies, each with one field cleared below, so a row fails for a single
        // reason.
        AwsCredentials noToken = kCredentials, noIdentity = kCredentials, noSecret = kCredentials;
        noToken.sessionToken.clear();
        noIdentity.identityId.clear();
        noSecret.secretAccessKey.clear();
        QTest::newRow("nobody signed in") << std::optional<AwsCredentials>();
        QTest::newRow("no session token") << std::optional<AwsCredentials>(noToken);
        QTest::newRow("no identity id") << std::optional<AwsCredentials>(noIdentity);
        QTest::newRow("no secret key") << std::optional<AwsCredentials>(noSecret);
    }
    void incompleteCredentialsSignNothing()
    {
        QFETCH(std::optional<AwsCredentials>, credentials);
        m_credentials = credentials;
        // The object does exist in the bucket, so a failure cannot be put down to a missing key.
        m_bucket->put("/v1/u/c.mp3", {200, "mp3"});
        QVERIFY(!syncWait(m_service->downloadFileHeaders("v1/u/c.mp3")));
        try {
            syncWait(m_service->getFile("v1/u/c.mp3"));
            // QFAIL returns from the test function and does not throw, so the handler below is not
            // entered by it.
            QFAIL("getFile should fail without credentials");
        } catch (const FileDownloadError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Failed to generate s3 headers"));
        }
        // The download has to stop before anything is sent, not go out unsigned and be refused.
        QCOMPARE(m_bucket->requestCount(), 0);
        QCOMPARE(m_cache->objectCount(), 0);
    }

    // The message is put together from the status and the Code and Message elements of the XML
    // body.
    void errorAnswerFailsGetFile()
    {
        m_bucket->put("/v1/u/c.mp3", {400, "<Error><Code>ExpiredToken</Code><Message>The provided token has expired."
                                           "</Message></Error>", {{"Content-Type", "application/xml"}}});
        try {
            syncWait(m_service->getFile("v1/u/c.mp3"));
            QFAIL("getFile should fail");
        } catch (const FileDownloadError &e) {
            QCOMPARE(e.status(), 400);
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("HTTP 400 ExpiredToken: The provided token has expired."));
        }
        // The error body must not be stored as if it were the book, or a later getFile would hand
        // it out.
        QCOMPARE(m_cache->objectCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestBookService)
#include "tst_book_service.moc"
