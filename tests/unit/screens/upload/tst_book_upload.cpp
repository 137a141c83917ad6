// BookService::uploadBook against a loopback bucket and a canned library API: the form
// fields in their order with a policy that matches them, the file streamed as the last
// part, every failure of the POST or of the registration giving nothing, and a re-upload
// of the same name dropping the old copies so the new cover is what an image shows.
#include "canned_server.h"
#include "sync_wait.h"

#include "signing/post_policy.h"
#include "core/clock.h"
#include "core/http_client.h"
#include "core/session_generation.h"
#include "service/api/client.h"
#include "service/book_service.h"
#include "service/cache/s3_cache_manager.h"
#include "service/cache/s3_file_service.h"
#include "app/s3_image_provider.h"
#include "utils/covers.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickTextureFactory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Fixed values, so the policy and signature can be computed again in the test and compared
// exactly. The token contains slashes, plus signs and equals signs, which must arrive in the form
// unchanged.
const AwsCredentials kCredentials{QStringLiteral("ASIALOCALKEY"), QStringLiteral("local/secret+key"),
                                  QStringLiteral("FwoGZXIvYXdzEB4aDP//session+token=="),
                                  QStringLiteral("eu-west-2:0f0c1c6e-1111-2222-3333-444455556666"), 0};

// The library's answer to a registration. It is built from the arguments and not from the request,
// so what the service really sent has to be checked on the recorded request.
QByteArray createdBook(const QString &fileName, const QString &key, const QString &coverKey)
{
    const QJsonObject book{{"author", "Ann"},        {"bookFile", QJsonObject{{"key", key}}},
                           {"bookmark", QJsonValue()}, {"coverFile", QJsonObject{{"key", coverKey}}},
                           {"type", "EPUB"},          {"fileName", fileName},
                           {"title", "My Book"},      {"publisher", QJsonValue()}};
    return QJsonDocument(QJsonObject{{"data", QJsonObject{{"createBook", book}}}}).toJson(QJsonDocument::Compact);
}

// contentType stays empty for a part without that header.
struct FormPart
{
    QByteArray disposition, contentType, body;
};

// The parts of a multipart/form-data body, in order.
QList<FormPart> formParts(const CannedServer::Request &request)
{
    const QByteArray type = request.header("Content-Type");
    // The header gives the boundary after "boundary=", which is 9 characters long, perhaps in
    // quotes. In the body each boundary is preceded by two dashes, so they are added here for the
    // search.
    const QByteArray boundary = "--" + type.mid(type.indexOf("boundary=") + 9).replace('"', "");
    QList<FormPart> parts;
    const QList<QByteArray> chunks = request.body.split('\n'); // rejoined below; keeps it simple
    QByteArray body = request.body;
    qsizetype at = body.indexOf(boundary);
    while (at >= 0) {
        const qsizetype start = at + boundary.size();
        // Two dashes straight after a boundary mark the end of the whole form.
        if (body.mid(start, 2) == "--")
            break;
        const qsizetype next = body.indexOf(boundary, start);
        // With start at 10 and the next boundary at 50, the part is the 36 bytes from 12 to 47:
        // bytes 10 and 11 are the line end after the boundary, and 48 and 49 the one before the
        // next.
        const QByteArray chunk = body.mid(start + 2, next - start - 2 - 2); // CRLF after the boundary and before the next
        // The first empty line ends the headers. Later ones belong to the content, so a file that
        // contains the same bytes is not cut.
        const qsizetype split = chunk.indexOf("\r\n\r\n");
        FormPart part;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes. The 20 and 13 below are the lengths of the two header names with their colons.
        for (const QByteArray &line : chunk.left(split).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.toLower().startsWith("content-disposition:"))
                part.disposition = trimmed.mid(20).trimmed();
            else if (trimmed.toLower().startsWith("content-type:"))
                part.contentType = trimmed.mid(13).trimmed();
        }
        part.body = chunk.mid(split + 4);
        parts.append(part);
        at = next;
    }
    Q_UNUSED(chunks);
    return parts;
}

} // namespace

// Two loopback servers stand for the two stages of an upload: m_bucket receives the file, then
// m_api the registration. Their request counts show how far an upload got before it gave up.
class TestBookUpload : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    std::unique_ptr<CannedServer> m_api;
    std::unique_ptr<CannedServer> m_bucket;
    std::shared_ptr<FixedClock> m_clock;
    // The credentials source reads this at each call, so a test can empty it after init() to play
    // a user without credentials.
    std::optional<AwsCredentials> m_credentials;
    std::optional<QString> m_userId;
    std::shared_ptr<S3CacheManager> m_cache;
    // The same object the API client holds. Advancing it is how a test ends the session while an
    // upload is running.
    std::shared_ptr<SessionGeneration> m_session;
    std::unique_ptr<BookService> m_service;

    // Returns an empty path on failure. The file is closed when the function returns, so the
    // content is on disk before the service opens it.
    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = m_root.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return {};
        return path;
    }

private slots:
    void init()
    {
        m_api = std::make_unique<CannedServer>();
        m_bucket = std::make_unique<CannedServer>();
        // Fixes the dates in the form: this moment becomes 20240305T140709Z, without the
        // milliseconds, and 20240305 in the credential scope.
        m_clock = std::make_shared<FixedClock>(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 123), Qt::UTC));
        m_credentials = kCredentials;
        m_userId = QStringLiteral("sub-1");
        const CredentialsSource credentials = [this]() -> QCoro::Task<std::optional<AwsCredentials>> {
            co_return std::optional<AwsCredentials>(m_credentials); // a copy: QCoro moves from a returned lvalue
        };
        const UserIdSource userId = [this]() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(m_userId); };
        auto http = std::make_shared<HttpClient>(5000);
        CacheConfig config;
        // The test name and the row tag give each row its own cache folder, so a file cached by
        // one row cannot answer a request in another. The tag adds nothing in tests without data
        // rows.
        config.rootDirectory = m_root.filePath(QTest::currentTestFunction() + QString::fromLatin1(QTest::currentDataTag()));
        m_cache = std::make_shared<S3CacheManager>(config, std::make_shared<S3FileService>(credentials, http, m_clock),
                                                   m_clock);
        ApiAnalytics analytics;
        // Empty functions instead of unset ones, because calling an unset std::function throws.
        analytics.exception = [](const QString &) {};
        analytics.deleteBook = [](const QString &) {};
        // The session object is created inside the argument list and assigned to m_session there,
        // so the client and the test share one instance.
        auto api = std::make_shared<KorvelApiClient>(
            m_api->url().resolved(QUrl("/graphql")), http,
            []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("eyJ.access"); }, analytics,
            m_session = std::make_shared<SessionGeneration>());
        m_service = std::make_unique<BookService>(api, m_cache, credentials, m_bucket->url(), m_clock, userId, http);
    }

    void formCarriesThePolicyAndStreamsTheFileLast()
    {
        // 13 leading bytes and 300,000 more make 300,013. The same size goes into the expected
        // policy below, so a wrong length in the service's policy shows up as a different Policy
        // field.
        const QByteArray content = QByteArray("PK\x03\x04 an epub ") + QByteArray(300000, 'x');
        // The file on disk has another name than the one passed to uploadBook(), which proves that
        // key, form file name and registration come from the argument and not from the path.
        const QString path = writeFile("local copy.epub", content);
        m_bucket->enqueue({204, {}});
        m_api->enqueue({200, createdBook("My Book.epub", "v1/sub-1/My_Book.epub", "v1/sub-1/My_Book.jpg")});
        QList<std::pair<qint64, qint64>> progress;
        const auto book = syncWait(m_service->uploadBook("My Book.epub", path, [&](qint64 sent, qint64 total) {
            progress.append({sent, total});
        }));
        QVERIFY(book);
        QCOMPARE(book->fileName, QStringLiteral("My Book.epub"));

        QCOMPARE(m_bucket->requestCount(), 1);
        const CannedServer::Request post = m_bucket->requests().first();
        QCOMPARE(post.method, QByteArray("POST"));
        QCOMPARE(post.path, QByteArray("/"));
        // The signature travels in the form fields, so the request must not carry an Authorization
        // header as well.
        QVERIFY(post.header("Authorization").isEmpty());
        QVERIFY(post.header("Content-Type").startsWith("multipart/form-data; boundary="));
        const QList<FormPart> parts = formParts(post);
        QStringList names;
        for (const FormPart &part : parts)
            names.append(QString::fromUtf8(part.disposition));
        // The order matters: S3 ignores form fields that come after the file, so the policy, the
        // signature and the rest must all stand before it.
        QCOMPARE(names, QStringList({"form-data; name=\"key\"", "form-data; name=\"X-Amz-Credential\"",
                                     "form-data; name=\"X-Amz-Algorithm\"", "form-data; name=\"X-Amz-Date\"",
                                     "form-data; name=\"Policy\"", "form-data; name=\"X-Amz-Signature\"",
                                     "form-data; name=\"x-amz-security-token\"", "form-data; name=\"Content-Type\"",
                                     "form-data; name=\"file\"; filename=\"My Book.epub\""}));
        // The space becomes an underscore in the object key, while the file part above keeps "My
        // Book.epub" as it is.
        QCOMPARE(parts.at(0).body, QByteArray("v1/sub-1/My_Book.epub"));
        QCOMPARE(parts.at(1).body, QByteArray("ASIALOCALKEY/20240305/eu-west-2/s3/aws4_request"));
        QCOMPARE(parts.at(2).body, QByteArray("AWS4-HMAC-SHA256"));
        QCOMPARE(parts.at(3).body, QByteArray("20240305T140709Z"));
        // The policy is built again from the same inputs and compared in encoded form. Key, size,
        // token, content type and clock must all match what the service used, or the encoded texts
        // differ.
        const Policy expected = Policy::fromS3PresignedPost("v1/sub-1/My_Book.epub", kCredentials.accessKeyId,
                                                            content.size(), kCredentials.sessionToken,
                                                            "application/epub+zip", m_clock->now());
        QCOMPARE(parts.at(4).body, expected.encode());
        QCOMPARE(QString::fromLatin1(parts.at(5).body), expected.signature(kCredentials.secretAccessKey));
        QCOMPARE(parts.at(6).body, kCredentials.sessionToken.toUtf8());
        QCOMPARE(parts.at(7).body, QByteArray("application/epub+zip"));
        QCOMPARE(parts.at(8).contentType, QByteArray("application/epub+zip"));
        QCOMPARE(parts.at(8).body, content);
        QVERIFY(!progress.isEmpty());
        // The last report must say that everything was sent, whatever steps came before it.
        QCOMPARE(progress.last().first, progress.last().second);

        // Registered under the picked name (space kept) and the object key.
        const QJsonObject sent = QJsonDocument::fromJson(m_api->requests().first().body).object();
        const QJsonObject input = sent["variables"].toObject()["input"].toObject();
        QCOMPARE(input["fileName"].toString(), QStringLiteral("My Book.epub"));
        QCOMPARE(input["location"].toObject()["key"].toString(), QStringLiteral("v1/sub-1/My_Book.epub"));
    }

    // The uploader signs out (another user signs in) while the file is on its way: the
    // POST is stopped and the item is never registered, under anyone's session.
    void aSignOutCancelsTheUpload_data()
    {
        QTest::addColumn<bool>("duringPost");
        QTest::newRow("while the file is sent") << true;
        QTest::newRow("while it is registered") << false;
    }
    // Both rows change the session while one server is held, first the bucket and then the library
    // API, so the upload is caught once in each stage.
    void aSignOutCancelsTheUpload()
    {
        QFETCH(bool, duringPost);
        const QString path = writeFile("big.epub", QByteArray(4 << 20, 'x'));
        CannedServer &held = duringPost ? *m_bucket : *m_api;
        held.hold();
        m_bucket->enqueue({204, {}});
        m_api->enqueue({200, createdBook("big.epub", "v1/sub-1/big.epub", "v1/sub-1/big.jpg")});
        auto upload = m_service->uploadBook("big.epub", path);
        // Also stops waiting when the upload has already ended, so an early failure shows at once
        // instead of after ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(held.requestCount() == 1 || upload.isReady(), 10000);
        // Registered before the session advances, since the warning may be logged as soon as it
        // does.
        QTest::ignoreMessage(QtWarningMsg, "The upload of \"big.epub\" was cancelled: the session changed");
        m_session->advance();
        held.release();
        QVERIFY(!syncWait(std::move(upload)));
        // Cancelled during the POST, the library must not hear of the book at all. Cancelled
        // during the registration, that one request has already arrived, yet the caller still gets
        // nothing.
        QCOMPARE(m_api->requestCount(), duringPost ? 0 : 1);
    }

    void contentTypes_data()
    {
        // The type follows from the extension of the name alone, whatever its case, as a.MP3
        // shows. A missing or unknown extension falls back to binary/octet-stream.
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("type");
        QTest::newRow("epub") << "a.epub" << "application/epub+zip";
        QTest::newRow("mp3") << "a.MP3" << "audio/mpeg";
        QTest::newRow("m4a") << "a.m4a" << "audio/mp4";
        QTest::newRow("m4b") << "a.m4b" << "audio/mp4";
        QTest::newRow("pdf") << "a.pdf" << "application/pdf";
        QTest::newRow("no extension") << "README" << "binary/octet-stream";
        QTest::newRow("unknown extension") << "a.korvelxyz" << "binary/octet-stream";
    }
    void contentTypes()
    {
        QFETCH(QString, fileName);
        QTEST(BookService::contentTypeFor(fileName), "type");
    }

    void failuresGiveNothing_data()
    {
        QTest::addColumn<int>("bucketStatus");
        QTest::addColumn<bool>("apiRefuses");
        QTest::addColumn<bool>("credentials");
        // The expected number of registrations: 0 whenever the POST did not succeed, 1 only when
        // the bucket took the file and the library then refused it.
        QTest::addColumn<int>("apiRequests");
        QTest::newRow("bucket refuses the policy") << 403 << false << true << 0;
        QTest::newRow("bucket fails") << 500 << false << true << 0;
        // A negative number is no HTTP status. It tells the test to queue the special answer for a
        // dropped connection.
        QTest::newRow("connection dropped") << -1 << false << true << 0;
        QTest::newRow("library API refuses") << 204 << true << true << 1;
        QTest::newRow("no credentials") << 204 << false << false << 0;
    }
    void failuresGiveNothing()
    {
        QFETCH(int, bucketStatus);
        QFETCH(bool, apiRefuses);
        QFETCH(bool, credentials);
        // Works although the service already exists, because the credentials source looks at the
        // member only when it is called.
        if (!credentials)
            m_credentials.reset();
        const QString path = writeFile("a.epub", QByteArray(1000, 'a'));
        if (bucketStatus < 0)
            m_bucket->enqueue({200, QByteArray(10, ' '), {}, 0});
        else
            m_bucket->enqueue({bucketStatus, bucketStatus >= 300 ? QByteArray("<Error><Code>AccessDenied</Code></Error>") : QByteArray()});
        // A GraphQL refusal arrives with status 200 and an errors list, so the service cannot
        // judge the registration by the HTTP status alone.
        m_api->enqueue({200, apiRefuses ? QByteArray(R"({"data":null,"errors":[{"message":"no"}]})")
                                        : createdBook("a.epub", "v1/sub-1/a.epub", "v1/sub-1/a.jpg")});
        QVERIFY(!syncWait(m_service->uploadBook("a.epub", path)));
        // Without credentials nothing can be signed, so the upload must end before the bucket is
        // contacted. In the other rows exactly one POST is expected, which also rules out a retry.
        QCOMPARE(m_bucket->requestCount(), credentials ? 1 : 0);
        QTEST(m_api->requestCount(), "apiRequests");
    }

    void reUploadDropsTheOldCopiesAndShowsTheNewCover()
    {
        const QString coverKey = QStringLiteral("v1/sub-1/My_Book.jpg");
        const QString bookKey = QStringLiteral("v1/sub-1/My_Book.epub");
        QImage red(8, 12, QImage::Format_RGB32), blue(8, 12, QImage::Format_RGB32);
        red.fill(Qt::red);
        blue.fill(Qt::blue);
        const auto png = [](const QImage &image) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            return bytes;
        };
        const QByteArray coverPath = SigV4::s3KeyPath(coverKey).toUtf8();
        const QByteArray bookPath = SigV4::s3KeyPath(bookKey).toUtf8();
        // A max-age of 86,400 seconds keeps the old copies fresh for a day. The cache would go on
        // serving them, so new content can appear only if the upload drops them.
        m_bucket->put(coverPath, {200, png(red), {{"Cache-Control", "max-age=86400"}}});
        m_bucket->put(bookPath, {200, "old book", {{"Cache-Control", "max-age=86400"}}});
        // Reads the book once to put the old copy into the cache; the red cover gets there through
        // the image request below.
        QVERIFY(QFile(syncWait(m_service->getFile(bookKey))).exists());

        S3ImageProvider provider([this] { return m_cache; }, [this] { return m_bucket->url(); });
        const auto imageOf = [&provider](const QUrl &source) {
            std::unique_ptr<QQuickImageResponse> response(
                provider.requestImageResponse(source.toString().section('/', 3), QSize()));
            QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
            if (!finished.wait(5000))
                return QImage();
            std::unique_ptr<QQuickTextureFactory> texture(response->textureFactory());
            return texture ? texture->image() : QImage();
        };
        QCOMPARE(imageOf(Covers::source(coverKey, 0)).pixelColor(0, 0), QColor(Qt::red));

        // The same file name again, with a new cover in the bucket.
        m_bucket->put(coverPath, {200, png(blue), {{"Cache-Control", "max-age=86400"}}});
        // Cover and book are both replaced on the server before the upload, so any later read that
        // reaches the bucket gets the new content and any old content must come from the cache.
        m_bucket->put(bookPath, {200, "new book", {{"Cache-Control", "max-age=86400"}}});
        // The form is posted to the root path. The answer is tied to that path because the same
        // server also has to answer requests for the two objects.
        m_bucket->put("/", {204, {}});
        m_api->enqueue({200, createdBook("My Book.epub", bookKey, coverKey)});
        const QString path = writeFile("My Book.epub", "new book");
        QVERIFY(syncWait(m_service->uploadBook("My Book.epub", path)));
        // Checked before anything reads the keys again, because the next read stores the new files
        // under the same keys and would hide a copy that was never dropped.
        QVERIFY(!m_cache->cachedFile(coverKey));
        QVERIFY(!m_cache->cachedFile(bookKey));
        // The second argument differs from the first request, which gives the cover a new source
        // after the upload. The blue pixel shows that the picture came from the bucket again.
        QCOMPARE(imageOf(Covers::source(coverKey, 1)).pixelColor(0, 0), QColor(Qt::blue));
        QFile book(syncWait(m_service->getFile(bookKey)));
        QVERIFY(book.open(QIODevice::ReadOnly));
        QCOMPARE(book.readAll(), QByteArray("new book"));
    }

    // Covers are decoded no larger than the size the screen asks for, keeping their shape;
    // a small one is not enlarged.
    void coversAreDecodedAtTheSizeAsked_data()
    {
        // The smaller of the two ratios decides. A 600x900 cover asked at 150x220 has ratios 0.25
        // and 0.244, so it becomes about 146.7x220. A height of 0 sets no limit, so 150x0 gives
        // 150x225, and an invalid size leaves the cover as stored.
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("large JPEG") << QByteArray("JPEG") << QSize(600, 900) << QSize(150, 220) << QSize(146, 220);
        QTest::newRow("wide JPEG") << QByteArray("JPEG") << QSize(1200, 600) << QSize(150, 220) << QSize(150, 75);
        QTest::newRow("large PNG") << QByteArray("PNG") << QSize(600, 900) << QSize(300, 440) << QSize(293, 440);
        QTest::newRow("width only") << QByteArray("JPEG") << QSize(600, 900) << QSize(150, 0) << QSize(150, 225);
        QTest::newRow("small, not enlarged") << QByteArray("JPEG") << QSize(80, 120) << QSize(150, 220) << QSize(80, 120);
        QTest::newRow("nothing asked") << QByteArray("PNG") << QSize(600, 900) << QSize() << QSize(600, 900);
    }
    void coversAreDecodedAtTheSizeAsked()
    {
        QFETCH(QByteArray, format);
        QFETCH(QSize, stored);
        QFETCH(QSize, asked);
        QFETCH(QSize, expected);
        QImage cover(stored, QImage::Format_RGB32);
        cover.fill(QColor(200, 40, 40));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(cover.save(&buffer, format.constData()));
        // The format is part of the key, giving cover.jpeg or cover.png.
        const QString key = QStringLiteral("v1/sub-1/cover.") + QString::fromLatin1(format).toLower();
        m_bucket->put(SigV4::s3KeyPath(key).toUtf8(), {200, bytes, {{"Cache-Control", "max-age=86400"}}});

        S3ImageProvider provider([this] { return m_cache; }, [this] { return m_bucket->url(); });
        std::unique_ptr<QQuickImageResponse> response(
            provider.requestImageResponse(Covers::source(key, 0).toString().section('/', 3), asked));
        QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
        // The response is asynchronous: the texture may be read only after finished has been
        // emitted.
        QVERIFY(finished.wait(5000));
        std::unique_ptr<QQuickTextureFactory> texture(response->textureFactory());
        const QImage image = texture ? texture->image() : QImage();
        // One pixel of tolerance, as 146.7 may be rounded either way. A null image has size 0x0
        // and fails here before its pixels are read.
        QVERIFY2(qAbs(image.width() - expected.width()) <= 1 && qAbs(image.height() - expected.height()) <= 1,
                 qPrintable(QStringLiteral("%1x%2").arg(image.width()).arg(image.height())));
        const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
        // JPEG does not keep colours exactly, so the limits leave room around the stored red of
        // 200 and green of 40.
        QVERIFY2(middle.red() > 180 && middle.green() < 70, qPrintable(middle.name())); // the cover, not the fallback
    }

    void missingCoversGiveTheFallback()
    {
        S3ImageProvider provider([this] { return m_cache; }, [this] { return m_bucket->url(); });
        // Answers any path that has no content of its own, so the cover requested below is missing
        // from the bucket.
        m_bucket->setFallback(CannedServer::noSuchKey());
        std::unique_ptr<QQuickImageResponse> response(
            provider.requestImageResponse(Covers::source("v1/sub-1/gone.jpg", 0).toString().section('/', 3), {}));
        QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
        QVERIFY(finished.wait(5000));
        std::unique_ptr<QQuickTextureFactory> texture(response->textureFactory());
        // A missing cover still finishes with a picture. It is recognised by its size, which must
        // equal that of the bundled fallback.
        QCOMPARE(texture->image().size(), QImage(Covers::fallbackPath()).size());
        // With no key at all there is nothing to fetch, so the source points straight to the
        // bundled picture, whatever the second argument is.
        QCOMPARE(Covers::source({}, 3), QUrl("qrc" + Covers::fallbackPath()));
    }
};

// Unlike the settings tests this one uses the application type with GUI support, since the covers
// pass through Qt Quick's image provider and texture classes.
QTEST_MAIN(TestBookUpload)
#include "tst_book_upload.moc"
