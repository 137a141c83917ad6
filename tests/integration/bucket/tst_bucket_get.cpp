// GET and HEAD of bucket objects through korvel-local: the app's signed headers over keys
// that need encoding, path-style addressing, presigned URLs, byte ranges and conditional
// requests. Objects are put there with the app's own POST policy upload.
#include "bucket_test_client.h"
#include "cognito_test_client.h"
#include "local_deployment.h"

#include <signing/aws_crypto.h>

#include <QCryptographicHash>
#include <QLocale>
#include <QTest>

#include <memory>

namespace {

QByteArray md5Tag(const QByteArray &content)
{
    return '"' + QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex() + '"';
}

// 0..255 repeated: every offset shows which bytes came back.
QByteArray pattern(int size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char(i % 251);
    return out;
}

} // namespace

class BucketGetTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalDeployment> m_local;
    std::unique_ptr<CognitoTestClient> m_cognito;
    std::unique_ptr<BucketTestClient> m_bucket;
    TestIdentity m_user;
    QMap<QString, QByteArray> m_contents; // key -> content uploaded

    QString key(const QString &name) const { return QStringLiteral("v1/%1/%2").arg(m_user.sub, name); }

private slots:
    void initTestCase()
    {
        m_local = std::make_unique<LocalDeployment>();
        QVERIFY2(m_local->start(), qPrintable(m_local->errorString()));
        m_cognito = std::make_unique<CognitoTestClient>(*m_local);
        m_bucket = std::make_unique<BucketTestClient>(*m_local);
        QString error;
        const auto user = newUserIdentity(*m_cognito, QStringLiteral("reader@example.com"), &error);
        QVERIFY2(user, qPrintable(error));
        m_user = *user;

        const QStringList names{QStringLiteral("My Book (2).epub"), QStringLiteral("a+b.epub"),
                                QStringLiteral("Émile – Germinal.epub"), QStringLiteral("notes~1.txt"),
                                QStringLiteral("range.bin")};
        for (const QString &name : names) {
            const QByteArray content = name == QLatin1String("range.bin")
                                           ? pattern(1000)
                                           : ("content of " + name.toUtf8() + '\n').repeated(3);
            const HttpResult put =
                m_bucket->uploadAsApp(key(name), m_user.credentials, content, QStringLiteral("application/epub+zip"));
            QVERIFY2(put.status == 204, qPrintable(put.describe()));
            m_contents.insert(key(name), content);
        }
    }

    void downloadsWithTheAppsSignedHeaders_data()
    {
        QTest::addColumn<QString>("name");      // the key after v1/<sub>/
        QTest::addColumn<QByteArray>("wire");   // how the URL writes that part
        QTest::addColumn<bool>("pathStyle");

        QTest::newRow("space as %20, parentheses") << QStringLiteral("My Book (2).epub")
                                                   << QByteArray("My%20Book%20%282%29.epub") << false;
        QTest::newRow("plus stands for a space") << QStringLiteral("My Book (2).epub")
                                                 << QByteArray("My+Book+%282%29.epub") << false;
        QTest::newRow("encoded plus is a plus") << QStringLiteral("a+b.epub") << QByteArray("a%2Bb.epub") << false;
        QTest::newRow("non-ASCII letters") << QStringLiteral("Émile – Germinal.epub")
                                           << QByteArray("%C3%89mile%20%E2%80%93%20Germinal.epub") << false;
        QTest::newRow("tilde unencoded") << QStringLiteral("notes~1.txt") << QByteArray("notes~1.txt") << false;
        QTest::newRow("path-style") << QStringLiteral("My Book (2).epub") << QByteArray("My%20Book%20%282%29.epub")
                                    << true;
        QTest::newRow("path-style, plus for a space")
            << QStringLiteral("My Book (2).epub") << QByteArray("My+Book+%282%29.epub") << true;
    }

    void downloadsWithTheAppsSignedHeaders()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, wire);
        QFETCH(bool, pathStyle);
        const QString prefix = pathStyle ? QStringLiteral("/korvel-library") : QString();
        const QByteArray wirePath = prefix.toLatin1() + "/v1/" + m_user.sub.toLatin1() + '/' + wire;
        const QString signedPath = prefix + SigV4::s3KeyPath(key(name));

        const HttpResult reply = m_bucket->signedGet(wirePath, signedPath, m_user.credentials);
        QVERIFY2(reply.status == 200, qPrintable(reply.describe()));
        const QByteArray content = m_contents.value(key(name));
        QCOMPARE(reply.body, content);
        QCOMPARE(reply.header("content-type"), QByteArray("application/epub+zip"));
        QCOMPARE(reply.header("content-length").toLongLong(), content.size());
        QCOMPARE(reply.header("etag"), md5Tag(content));
        QCOMPARE(reply.header("cache-control"), QByteArray("private, max-age=3600"));
        QCOMPARE(reply.header("accept-ranges"), QByteArray("bytes"));
        const QDateTime modified = QLocale::c().toDateTime(QString::fromLatin1(reply.header("last-modified")),
                                                           QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
        QVERIFY2(modified.isValid(), reply.header("last-modified").constData());
    }

    void headAnswersHeadersOnly()
    {
        // Signed as a HEAD by the general signer (S3 form: payload hash header, path as sent).
        const auto head = [&](const QString &name) {
            QNetworkRequest request(m_bucket->url(SigV4::s3KeyPath(key(name)).toLatin1()));
            SigV4::sign(request, "HEAD", {}, m_user.credentials, QStringLiteral("eu-west-2"), QStringLiteral("s3"),
                        QDateTime::currentDateTimeUtc(), true);
            return m_bucket->http().send(request, "HEAD");
        };
        const HttpResult found = head(QStringLiteral("range.bin"));
        QVERIFY2(found.status == 200, qPrintable(found.describe()));
        QCOMPARE(found.header("content-length"), QByteArray("1000"));
        QCOMPARE(found.header("etag"), md5Tag(pattern(1000)));
        QVERIFY(found.body.isEmpty());

        const HttpResult missing = head(QStringLiteral("missing.epub"));
        QCOMPARE(missing.status, 404);
        QVERIFY(missing.body.isEmpty());
    }

    void rangeRequests_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("first"); // expected bytes first..last of the 1000
        QTest::addColumn<int>("last");

        QTest::newRow("first-last") << QByteArray("bytes=0-9") << 206 << 0 << 9;
        QTest::newRow("inside") << QByteArray("bytes=500-749") << 206 << 500 << 749;
        QTest::newRow("first-") << QByteArray("bytes=990-") << 206 << 990 << 999;
        QTest::newRow("-suffix") << QByteArray("bytes=-5") << 206 << 995 << 999;
        QTest::newRow("suffix longer than the object") << QByteArray("bytes=-5000") << 206 << 0 << 999;
        QTest::newRow("end past the end is clipped") << QByteArray("bytes=995-2000") << 206 << 995 << 999;
        QTest::newRow("last byte") << QByteArray("bytes=999-999") << 206 << 999 << 999;
        QTest::newRow("start at the size") << QByteArray("bytes=1000-") << 416 << -1 << -1;
        QTest::newRow("start beyond the size") << QByteArray("bytes=5000-6000") << 416 << -1 << -1;
        QTest::newRow("not a range: ignored") << QByteArray("bytes=abc") << 200 << 0 << 999;
        QTest::newRow("last before first: ignored") << QByteArray("bytes=9-2") << 200 << 0 << 999;
        QTest::newRow("other unit: ignored") << QByteArray("items=0-9") << 200 << 0 << 999;
        QTest::newRow("several ranges: ignored") << QByteArray("bytes=0-1,5-6") << 200 << 0 << 999;
    }

    void rangeRequests()
    {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(int, first);
        QFETCH(int, last);
        const HttpResult reply = m_bucket->get(key(QStringLiteral("range.bin")), m_user.credentials, {{"Range", range}});
        QVERIFY2(reply.status == status, qPrintable(reply.describe()));
        if (status == 416) {
            QCOMPARE(reply.s3Code(), QStringLiteral("InvalidRange"));
            QCOMPARE(reply.xmlElement(QStringLiteral("ActualObjectSize")), QStringLiteral("1000"));
            return;
        }
        QCOMPARE(reply.body, pattern(1000).mid(first, last - first + 1));
        QCOMPARE(reply.header("content-length").toInt(), last - first + 1);
        QCOMPARE(reply.header("accept-ranges"), QByteArray("bytes"));
        if (status == 206)
            QCOMPARE(reply.header("content-range"), QStringLiteral("bytes %1-%2/1000").arg(first).arg(last).toLatin1());
        else
            QVERIFY(reply.header("content-range").isEmpty());
    }

    void presignedUrls_data()
    {
        QTest::addColumn<int>("signedSecondsAgo");
        QTest::addColumn<int>("expires");
        QTest::addColumn<bool>("pathStyle");
        QTest::addColumn<bool>("tamper"); // change the session token after signing
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");

        QTest::newRow("fresh") << 0 << 300 << false << false << 200 << QString();
        QTest::newRow("fresh, path-style") << 0 << 300 << true << false << 200 << QString();
        QTest::newRow("signed long ago, still valid") << 3000 << 3600 << false << false << 200 << QString();
        QTest::newRow("expired") << 120 << 60 << false << false << 403 << QStringLiteral("AccessDenied");
        QTest::newRow("query changed after signing")
            << 0 << 300 << false << true << 403 << QStringLiteral("SignatureDoesNotMatch");
    }

    void presignedUrls()
    {
        QFETCH(int, signedSecondsAgo);
        QFETCH(int, expires);
        QFETCH(bool, pathStyle);
        QFETCH(bool, tamper);
        QFETCH(int, status);
        QFETCH(QString, code);
        const QString name = QStringLiteral("My Book (2).epub");
        const QString path = (pathStyle ? QStringLiteral("/korvel-library") : QString()) + SigV4::s3KeyPath(key(name));
        QUrl url = m_bucket->presignedUrl(path, m_user.credentials,
                                          QDateTime::currentDateTimeUtc().addSecs(-signedSecondsAgo), expires);
        if (tamper)
            url = QUrl::fromEncoded(url.toEncoded().replace("X-Amz-Expires=300", "X-Amz-Expires=301"));
        const HttpResult reply = m_bucket->fetch(url);
        QVERIFY2(reply.status == status, qPrintable(reply.describe()));
        if (status == 200)
            QCOMPARE(reply.body, m_contents.value(key(name)));
        else
            QCOMPARE(reply.s3Code(), code);
        if (code == QLatin1String("AccessDenied"))
            QCOMPARE(reply.xmlElement(QStringLiteral("Message")), QStringLiteral("Request has expired"));
    }

    void conditionalRequests_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("value"); // "ETAG" and "MODIFIED" stand for the object's
        QTest::addColumn<int>("status");

        QTest::newRow("If-None-Match, same tag") << QByteArray("If-None-Match") << QByteArray("ETAG") << 304;
        QTest::newRow("If-None-Match, other tag") << QByteArray("If-None-Match") << QByteArray("\"0\"") << 200;
        QTest::newRow("If-Modified-Since, not modified")
            << QByteArray("If-Modified-Since") << QByteArray("MODIFIED") << 304;
        QTest::newRow("If-Modified-Since, long ago")
            << QByteArray("If-Modified-Since") << QByteArray("Mon, 01 Jan 2001 00:00:00 GMT") << 200;
        QTest::newRow("If-Match, other tag") << QByteArray("If-Match") << QByteArray("\"0\"") << 412;
        QTest::newRow("If-Match, same tag") << QByteArray("If-Match") << QByteArray("ETAG") << 200;
    }

    void conditionalRequests()
    {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, value);
        QFETCH(int, status);
        const QString target = key(QStringLiteral("notes~1.txt"));
        const HttpResult plain = m_bucket->get(target, m_user.credentials);
        QCOMPARE(plain.status, 200);
        value.replace("ETAG", plain.header("etag")).replace("MODIFIED", plain.header("last-modified"));
        const HttpResult reply = m_bucket->get(target, m_user.credentials, {{header, value}});
        QVERIFY2(reply.status == status, qPrintable(reply.describe()));
        if (status == 200)
            QCOMPARE(reply.body, m_contents.value(target));
        else
            QCOMPARE(reply.header("etag"), plain.header("etag"));
        if (status == 412)
            QCOMPARE(reply.s3Code(), QStringLiteral("PreconditionFailed"));
    }
};

QTEST_GUILESS_MAIN(BucketGetTest)
#include "tst_bucket_get.moc"
