// BookService over a canned GraphQL peer and a loopback bucket: deletion drops the cached
// files whatever the server answers, and every download and streamed source is signed
// afresh with the user's complete credentials only; a transcript's state is read by a
// signed HEAD, and a cached transcript made again since is dropped.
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
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The secret holds a slash and a plus, and the token slashes, a plus and equals signs, so the
// header comparisons below run over values with such characters. The service and the expected
// headers are both built from this one constant.
const AwsCredentials kCredentials{QStringLiteral("ASIALOCALKEY"), QStringLiteral("local/secret+key"),
                                  QStringLiteral("FwoGZXIvYXdzEB4aDP//session+token=="),
                                  QStringLiteral("eu-west-2:0f0c1c6e-1111-2222-3333-444455556666"), 0};

// Takes its argument by value, so the coroutine frame owns a copy and a later change to
// m_credentials cannot alter an answer already being given.
QCoro::Task<std::optional<AwsCredentials>> credentialsOf(std::optional<AwsCredentials> credentials)
{
    co_return credentials;
}

QCoro::Task<std::optional<QString>> accessToken()
{
    co_return QStringLiteral("eyJ.access.token");
}

// With false, the cover and transcript keys stay as Book leaves them by default, and deleteBook
// has only the main file's key to work from.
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

// QTest columns hold their values by meta type, and this registers the enum for the "state"
// column. The macro has to stand at global scope, outside the anonymous namespace and the class.
Q_DECLARE_METATYPE(TranscriptStatus::State)

class TestBookService : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    std::unique_ptr<CannedServer> m_api;
    std::unique_ptr<CannedServer> m_bucket;
    std::shared_ptr<FixedClock> m_clock;
    // The service does not get this value itself but a source that reads it at each call, so a
    // test may still change it after init().
    std::optional<AwsCredentials> m_credentials;
    std::shared_ptr<S3CacheManager> m_cache;
    std::unique_ptr<BookService> m_service;
    QStringList m_deleteEvents;

    // The entity tag of the body "0.5,0.9,Hallo" with its quotes, as the ETag header carries it:
    // 34 characters, of which 32 are hex digits.
    static QByteArray oldMd5()
    {
        return '"' + QCryptographicHash::hash("0.5,0.9,Hallo", QCryptographicHash::Md5).toHex() + '"';
    }

private slots:
    // QTest runs this before each test function and again before each data row, so request counts,
    // queued answers and the clock start anew every time. Only m_root is shared by the whole
    // class.
    void init()
    {
        m_api = std::make_unique<CannedServer>();
        m_bucket = std::make_unique<CannedServer>();
        m_bucket->setFallback(CannedServer::noSuchKey());
        // The clock moves only by advance(). A test can therefore work out the expected signature
        // after the request was sent and still get the very same headers.
        m_clock = std::make_shared<FixedClock>(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 456), Qt::UTC));
        m_credentials = kCredentials;
        m_deleteEvents.clear();
        // Reads the member when called, not now; incompleteCredentialsSignNothing() relies on this
        // when it replaces m_credentials after the service has been built.
        const CredentialsSource credentials = [this] { return credentialsOf(m_credentials); };
        auto http = std::make_shared<HttpClient>(5000);
        CacheConfig config;
        // All rows share one temporary directory, so the function name and row tag give each its
        // own cache root. Otherwise a file cached by one row would be a hit in the next and the
        // request counts would be off. A function without rows has a null tag, which adds nothing.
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
    // Fills the cache through getFile, deletes the book, then looks at both the disk and the
    // cache's own answer, since a file without an entry or an entry without a file would each be a
    // half-done removal.
    void deletingABookDropsItsCachedFilesFirst()
    {
        QFETCH(bool, coverAndTranscript);
        QFETCH(QByteArray, answer);
        QFETCH(bool, deleted);
        // The order matters: index 2 is the main file, which goes in every row, while 0 and 1 are
        // the cover and transcript, which go only if the book names them.
        const QStringList keys{"v1/u/c.jpg", "v1/u/c.json", "v1/u/c.mp3"};
        QStringList paths;
        for (const QString &key : keys) {
            m_bucket->put(SigV4::s3KeyPath(key).toUtf8(), {200, key.toUtf8()});
            paths.append(syncWait(m_service->getFile(key)));
        }
        m_api->enqueueJson(200, answer);
        // An ignored message must also appear, or QTest fails the test, so this line checks that
        // the refusal is logged as well as keeping it out of the output.
        if (!deleted)
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Failed to delete book - "));

        QCOMPARE(syncWait(m_service->deleteBook(bookWith(coverAndTranscript))), deleted);
        QCOMPARE(m_deleteEvents, QStringList({"initiated", deleted ? "success" : "failure"}));
        // This holds in the refused row too: the local copy goes even though the server kept the
        // book.
        QVERIFY(!QFile::exists(paths.at(2)));
        QVERIFY(!m_cache->cachedFile(keys.at(2)));
        // For the book with only a main file, the other two cached files belong to keys it does
        // not name, so they must still be there.
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(QFile::exists(paths.at(i)), !coverAndTranscript);
            QCOMPARE(m_cache->cachedFile(keys.at(i)).has_value(), !coverAndTranscript);
        }
        syncWait(m_service->getFile(keys.at(2)));
        // Three requests filled the cache and the fourth fetched the main file again, which shows
        // that its removal was real and that deleting asked nothing of the bucket.
        QCOMPARE(m_bucket->requestCount(), 4);
    }

    void everyDownloadIsSignedAfresh()
    {
        // The space and the brackets must be percent-encoded, as %20, %28 and %29, while the
        // slashes stay. The signature covers the encoded path, so the path sent and the path
        // signed have to agree to the letter.
        const QString key = QStringLiteral("v1/u/My Book (2).epub");
        const QByteArray path = "/v1/u/My%20Book%20%282%29.epub";
        m_bucket->put(path, {200, "epub"});
        for (int round = 0; round < 2; ++round) {
            syncWait(m_service->getFile(key));
            const CannedServer::Request &request = m_bucket->requests().last();
            QCOMPARE(request.path, path);
            const S3Utils::Headers expected =
                S3Utils::downloadFileHeaders(m_bucket->host(), QString::fromLatin1(path), kCredentials, m_clock->now());
            for (const auto &[name, value] : expected)
                QCOMPARE(request.header(name.toLatin1()), value.toUtf8());
            // SigV4 signs the host, so the Host header really sent has to equal the one the
            // signature was computed for, port included.
            QCOMPARE(request.header("Host"), m_bucket->host().toLatin1());
            // Without the removal the second round would be a cache hit, and last() would still
            // return the first request.
            m_cache->removeFile(key);
            // One hour on, from 14:07:09 to 15:07:09, so the date in the second signature has to
            // differ from the first; reused headers would show up as equal below.
            m_clock->advance(3600 * 1000);
        }
        QVERIFY(m_bucket->requests().at(0).header("x-amz-date") != m_bucket->requests().at(1).header("x-amz-date"));
    }

    // Each row clears a single field of otherwise complete credentials, so every field is shown to
    // be required by itself; the first row has no credentials at all.
    void incompleteCredentialsSignNothing_data()
    {
        QTest::addColumn<std::optional<AwsCredentials>>("credentials");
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
        // The object is there to be had, so the failure below cannot come from a 404.
        m_bucket->put("/v1/u/c.mp3", {200, "mp3"});
        try {
            syncWait(m_service->getFile("v1/u/c.mp3"));
            QFAIL("getFile should fail without credentials");
        } catch (const NotOnThisComputer &) {
            // unsigned, nothing asked of the bucket, and no copy to fall back on
        }
        // Unlike getFile, the status call does not throw for want of credentials; it answers
        // Unknown.
        QCOMPARE(syncWait(m_service->transcriptStatus("v1/u/c.mp3.transcript")).state,
                 TranscriptStatus::State::Unknown);
        // Covers both calls above: neither the GET nor the HEAD may leave without a full
        // signature.
        QCOMPARE(m_bucket->requestCount(), 0);
        QCOMPARE(m_cache->objectCount(), 0);
    }

    // The HTTP status and the metadata headers decide together. A 200 is Ready whatever the
    // source; a 404 is read by its state header and is None without one; a 403 is Unknown.
    // Progress is -1 wherever the bucket gave none.
    void transcriptStatusFromTheBucketsAnswer_data()
    {
        using State = TranscriptStatus::State;
        QTest::addColumn<int>("status");
        QTest::addColumn<CannedServer::Headers>("headers");
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("detail"); // source, error code, or why it is unknown
        QTest::addColumn<int>("progress");
        QTest::addColumn<QString>("language");
        const QByteArray prefix = "x-amz-meta-korvel-transcript-";
        QTest::newRow("aligned") << 200 << CannedServer::Headers{{prefix + "source", "alignment"}} << State::Ready
                                 << "alignment" << -1 << "";
        QTest::newRow("recognised") << 200 << CannedServer::Headers{{prefix + "source", "recognition"}}
                                    << State::Ready << "recognition" << -1 << "";
        QTest::newRow("uploaded with the audio") << 200 << CannedServer::Headers{} << State::Ready << "" << -1 << "";
        QTest::newRow("queued") << 404
                                << CannedServer::Headers{{prefix + "state", "pending"}, {prefix + "progress", "0"}}
                                << State::Pending << "" << 0 << "";
        QTest::newRow("under way, header names in any case")
            << 404 << CannedServer::Headers{{"X-Amz-Meta-Korvel-Transcript-State", "pending"},
                                            {"X-Amz-Meta-Korvel-Transcript-Progress", "57"}}
            << State::Pending << "" << 57 << "";
        // A value above the range is cut to its end: 250 becomes 100.
        QTest::newRow("progress out of range") << 404
                                               << CannedServer::Headers{{prefix + "state", "pending"},
                                                                        {prefix + "progress", "250"}}
                                               << State::Pending << "" << 100 << "";
        // Not said is -1, which keeps it apart from the 0 of a queued transcript.
        QTest::newRow("progress not said") << 404 << CannedServer::Headers{{prefix + "state", "pending"}}
                                           << State::Pending << "" << -1 << "";
        // Header values are percent-encoded UTF-8: the bytes C3 A9 decode to the single letter é.
        QTest::newRow("failed, language percent-encoded")
            << 404
            << CannedServer::Headers{{prefix + "state", "failed"}, {prefix + "error", "unsupported-language"},
                                     {prefix + "language", "fr-%C3%A9"}}
            << State::Failed << "unsupported-language" << -1 << QStringLiteral("fr-\u00e9");
        QTest::newRow("failed") << 404
                                << CannedServer::Headers{{prefix + "state", "failed"}, {prefix + "error", "no-speech"}}
                                << State::Failed << "no-speech" << -1 << "";
        QTest::newRow("none and none coming") << 404 << CannedServer::Headers{} << State::None << "" << -1 << "";
        // The pending header is there on purpose: on a 403 it must not be believed, and the state
        // stays Unknown with the HTTP status as the reason.
        QTest::newRow("refused") << 403 << CannedServer::Headers{{prefix + "state", "pending"}} << State::Unknown
                                 << "HTTP 403" << -1 << "";
    }
    void transcriptStatusFromTheBucketsAnswer()
    {
        QFETCH(int, status);
        QFETCH(CannedServer::Headers, headers);
        QFETCH(QString, detail);
        const QString key = QStringLiteral("v1/u/My Book.mp3.transcript");
        const QByteArray path = "/v1/u/My%20Book.mp3.transcript";
        m_bucket->put(path, {status, status == 200 ? "0.5,0.9,Hello" : "<Error><Code>NoSuchKey</Code></Error>",
                             headers});
        const TranscriptStatus answer = syncWait(m_service->transcriptStatus(key));
        // QTEST compares with the column of that name in the current row, which is why state,
        // progress and language are not fetched above.
        QTEST(answer.state, "state");
        QTEST(answer.progress, "progress");
        QTEST(answer.language, "language");
        // At most one of the three is filled in any row, so joined they must equal the detail; a
        // stray text in a second field would make the result too long.
        QCOMPARE(answer.source + answer.errorCode + answer.error, detail);
        QCOMPARE(answer.machineMade(), detail == QLatin1String("recognition"));

        // Signed for a HEAD: the method is part of the signature. (Qt may send it again on
        // a new connection; never as anything but a HEAD.)
        QVERIFY(m_bucket->requestCount() >= 1);
        for (const CannedServer::Request &each : m_bucket->requests())
            QCOMPARE(each.method, QByteArray("HEAD"));
        const CannedServer::Request &request = m_bucket->requests().last();
        QCOMPARE(request.path, path);
        const S3Utils::Headers signedHead =
            S3Utils::headFileHeaders(m_bucket->host(), QString::fromLatin1(path), kCredentials, m_clock->now());
        for (const auto &[name, value] : signedHead)
            QCOMPARE(request.header(name.toLatin1()), value.toUtf8());
        // Host, path, credentials and time are the same on both sides, so only the method can make
        // the two values differ. The check relies on the header carrying the signature being the
        // first in the list.
        QVERIFY(signedHead.first().second !=
                S3Utils::downloadFileHeaders(m_bucket->host(), QString::fromLatin1(path), kCredentials, m_clock->now())
                    .first()
                    .second);
        QCOMPARE(m_cache->objectCount(), 0); // a state is never a cached file
    }

    // A transcript made again (an alignment after a recognition) has a new entity tag: the
    // cached copy of the old one is dropped, and the next read downloads the new one. One
    // that stayed the same keeps its copy; a tag that is not an MD5 cannot be checked.
    void aTranscriptMadeAgainIsNotReadFromTheCache_data()
    {
        QTest::addColumn<QByteArray>("newBody");
        QTest::addColumn<QByteArray>("newEtag");
        QTest::addColumn<QByteArray>("read");
        const QByteArray md5 = '"' + QCryptographicHash::hash("0.5,0.9, Hello.", QCryptographicHash::Md5).toHex() + '"';
        QTest::newRow("made again") << QByteArray("0.5,0.9, Hello.") << md5 << QByteArray("0.5,0.9, Hello.");
        // mid(1, 32) takes the hex digits out of the quotes and new quotes go around them, so the
        // tag equals oldMd5() and the copy has to stay.
        QTest::newRow("the same") << QByteArray("0.5,0.9,Hallo") << QByteArray("\"") + oldMd5().mid(1, 32) + '"'
                                  << QByteArray("0.5,0.9,Hallo");
        // The body has changed, yet the old one is read: "abc-2" is no MD5, so it proves nothing
        // about the cached copy, which is kept.
        QTest::newRow("multipart tag") << QByteArray("0.5,0.9, Hello.") << QByteArray("\"abc-2\"")
                                       << QByteArray("0.5,0.9,Hallo");
    }
    // The order is the point: download the old transcript, replace it in the bucket, ask for its
    // status, read again. The status call in the middle is what drops an outdated copy; the clock
    // stands still, so expiry cannot be the cause of a second download.
    void aTranscriptMadeAgainIsNotReadFromTheCache()
    {
        QFETCH(QByteArray, newBody);
        QFETCH(QByteArray, newEtag);
        const QString key = QStringLiteral("v1/u/c.mp3.transcript");
        const QByteArray path = "/v1/u/c.mp3.transcript";
        m_bucket->put(path, {200, "0.5,0.9,Hallo", {{"ETag", oldMd5()}, {"x-amz-meta-korvel-transcript-source", "recognition"}}});
        QCOMPARE(syncWait(m_service->transcriptStatus(key)).state, TranscriptStatus::State::Ready);
        // Puts the old body in the cache; without this there would be no copy for the next status
        // call to compare.
        const QString first = syncWait(m_service->getFile(key));

        m_bucket->put(path, {200, newBody, {{"ETag", newEtag}, {"x-amz-meta-korvel-transcript-source", "alignment"}}});
        const TranscriptStatus status = syncWait(m_service->transcriptStatus(key));
        QCOMPARE(status.etag, newEtag);
        QFile file(syncWait(m_service->getFile(key)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QTEST(file.readAll(), "read");
        Q_UNUSED(first);
    }

    // The error text is put together from the HTTP status and the Code and Message of the XML
    // body, and the body itself must not end up in the cache as if it were the book.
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
        QCOMPARE(m_cache->objectCount(), 0);
    }
};

// Starts a QCoreApplication, whose event loop the sockets need, without any GUI. The moc file is
// included below because a class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestBookService)
#include "tst_book_service.moc"
