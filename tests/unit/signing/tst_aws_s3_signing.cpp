// S3 signing: the published S3 examples, object key paths, and the four signed GET headers
// of an object.
#include "signing/aws_crypto.h"
#include "signing/sigv4.h"
#include "aws_test_helpers.h"

#include <QNetworkRequest>
#include <QTest>

using namespace AwsTest;

namespace {

const QString kS3Secret = QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
const QString kBucketHost = QStringLiteral("korvel-library.s3.eu-west-2.amazonaws.com");
const AwsCredentials kAppCredentials{
    QStringLiteral("ASIAKORVELEXAMPLE"), QStringLiteral("kvSecret/Example+Key0123456789abcdefghij"),
    QStringLiteral("IQoJb3JpZ2luX2VjEJr//////////wEaCWV1LXdlc3QtMiJHMEUCIQ+token/with=="),
    QStringLiteral("eu-west-2:6f0c1c6e"), 0};

} // namespace

class TestS3Signing : public QObject
{
    Q_OBJECT

private slots:
    void getWithRangeCanonicalRequest()
    {
        SigV4::Request request{"GET",
                               "/test.txt",
                               {},
                               headers({"Host:examplebucket.s3.amazonaws.com", "Range:bytes=0-9",
                                        "x-amz-content-sha256:" + kEmptyHash, "x-amz-date:20130524T000000Z"}),
                               kEmptyHash};
        const QString canonical =
            SigV4::canonicalRequest(request, names("host;range;x-amz-content-sha256;x-amz-date"), false);
        QCOMPARE(canonical, "GET\n/test.txt\n\nhost:examplebucket.s3.amazonaws.com\nrange:bytes=0-9\n"
                            "x-amz-content-sha256:" +
                                kEmptyHash +
                                "\nx-amz-date:20130524T000000Z\n\n"
                                "host;range;x-amz-content-sha256;x-amz-date\n" +
                                kEmptyHash);
        QCOMPARE(AwsCrypto::sha256Hex(canonical.toUtf8()),
                 "7344ae5b7ee6c3e7e6b0fe0640412a37625d1fbfff95c48bbb2dc43964946972");
    }

    void publishedExamples_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("queryItems");
        QTest::addColumn<QStringList>("headerLines");
        QTest::addColumn<QString>("payloadHash");
        QTest::addColumn<QString>("signedHeaders");
        QTest::addColumn<QString>("canonicalHash");
        QTest::addColumn<QString>("expected");

        const QString host = QStringLiteral("host:examplebucket.s3.amazonaws.com");
        const QString date = QStringLiteral("x-amz-date:20130524T000000Z");
        QTest::newRow("GET with Range")
            << QByteArray("GET") << "/test.txt" << QStringList()
            << QStringList{host, "Range:bytes=0-9", "x-amz-content-sha256:" + kEmptyHash, date} << kEmptyHash
            << "host;range;x-amz-content-sha256;x-amz-date"
            << "7344ae5b7ee6c3e7e6b0fe0640412a37625d1fbfff95c48bbb2dc43964946972"
            << "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41";
        const QString putHash = AwsCrypto::sha256Hex("Welcome to Amazon S3.");
        QCOMPARE(putHash, "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072");
        QTest::newRow("PUT object") << QByteArray("PUT") << "/test%24file.text" << QStringList()
                                    << QStringList{"Date:Fri, 24 May 2013 00:00:00 GMT", host,
                                                   "x-amz-content-sha256:" + putHash, date,
                                                   "x-amz-storage-class:REDUCED_REDUNDANCY"}
                                    << putHash
                                    << "date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class"
                                    << QString()
                                    << "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd";
        QTest::newRow("presigned GET")
            << QByteArray("GET") << "/test.txt"
            << QStringList{"X-Amz-Algorithm=AWS4-HMAC-SHA256",
                           "X-Amz-Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request",
                           "X-Amz-Date=20130524T000000Z", "X-Amz-Expires=86400", "X-Amz-SignedHeaders=host"}
            << QStringList{host} << "UNSIGNED-PAYLOAD"
            << "host"
            << "3bfa292879f6447bbcda7001decf97f4a54dc650c8942174ae0a9121cf58ad04"
            << "aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404";
        QTest::newRow("list objects") << QByteArray("GET") << "/" << QStringList{"prefix=J", "max-keys=2"}
                                      << QStringList{host, "x-amz-content-sha256:" + kEmptyHash, date}
                                      << kEmptyHash << "host;x-amz-content-sha256;x-amz-date" << QString()
                                      << "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7";
    }

    void publishedExamples()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QStringList, queryItems);
        QFETCH(QStringList, headerLines);
        QFETCH(QString, payloadHash);
        QFETCH(QString, signedHeaders);
        QFETCH(QString, canonicalHash);
        QFETCH(QString, expected);

        const SigV4::Request request{method, path, query(queryItems), headers(headerLines), payloadHash};
        const QString canonical = SigV4::canonicalRequest(request, names(signedHeaders), false);
        if (!canonicalHash.isEmpty())
            QCOMPARE(AwsCrypto::sha256Hex(canonical.toUtf8()), canonicalHash);
        const QString scope = SigV4::credentialScope("20130524", "us-east-1", "s3");
        QCOMPARE(SigV4::signature(SigV4::signingKey(kS3Secret, "20130524", "us-east-1", "s3"),
                                  SigV4::stringToSign("20130524T000000Z", scope, canonical)),
                 expected);
    }

    void keyPath_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("path");
        QTest::newRow("space and parentheses") << "v1/u/My Book (2).epub"
                                               << "/v1/u/My%20Book%20%282%29.epub";
        QTest::newRow("underscores kept") << "v1/u/My_Book.epub"
                                          << "/v1/u/My_Book.epub";
        QTest::newRow("tilde kept") << "v1/u/~notes~.pdf"
                                    << "/v1/u/~notes~.pdf";
        QTest::newRow("plus encoded") << "v1/u/a+b.mp3"
                                      << "/v1/u/a%2Bb.mp3";
        QTest::newRow("non-ASCII letters") << QStringLiteral("v1/u/\u00c9lodie \u2013 caf\u00e9.epub")
                                           << "/v1/u/%C3%89lodie%20%E2%80%93%20caf%C3%A9.epub";
        QTest::newRow("CJK") << QStringLiteral("v1/u/\u65e5\u672c.pdf") << "/v1/u/%E6%97%A5%E6%9C%AC.pdf";
        QTest::newRow("slashes separate pieces") << "a//b/"
                                                 << "/a//b/";
        QTest::newRow("percent and hash") << "v1/u/100% #1?.epub"
                                          << "/v1/u/100%25%20%231%3F.epub";
        QTest::newRow("dot segments untouched") << "v1/../x"
                                                << "/v1/../x";
    }

    void keyPath()
    {
        QFETCH(QString, key);
        QFETCH(QString, path);
        QCOMPARE(SigV4::s3KeyPath(key), path);
        // The object URL carries the path unchanged, so what is sent is what is signed.
        QCOMPARE(QUrl("https://" + kBucketHost + path).path(QUrl::FullyEncoded), path);
    }

    void objectGetHeaders()
    {
        const QString path = SigV4::s3KeyPath("v1/u/My Book (2).epub");
        const auto headers =
            SigV4::s3GetHeaders(kBucketHost, path, kAppCredentials, utc("2024-03-05T14:07:09.500Z"));
        QCOMPARE(headers.size(), 4);
        QCOMPARE(headers[0].first, "Authorization");
        // Signature over the canonical request written out by hand (host, the encoded path,
        // the four signed headers), computed independently of this code.
        QCOMPARE(headers[0].second,
                 "AWS4-HMAC-SHA256 Credential=ASIAKORVELEXAMPLE/20240305/eu-west-2/s3/aws4_request,"
                 "SignedHeaders=host;x-amz-content-sha256;x-amz-date;x-amz-security-token,"
                 "Signature=6c4114fd7cd0d57752289aa225f67b1680c562373f0c5c6a5d3fe2de2349e7fd");
        QCOMPARE(headers[1], std::make_pair(QString("x-amz-content-sha256"), kEmptyHash));
        QCOMPARE(headers[2], std::make_pair(QString("x-amz-date"), QString("20240305T140709Z")));
        QCOMPARE(headers[3], std::make_pair(QString("x-amz-security-token"), kAppCredentials.sessionToken));
    }

    void objectGetHeadersRegionAndHost_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("region");
        QTest::newRow("loopback bucket with port") << "127.0.0.1:9000"
                                                   << "eu-west-2";
        QTest::newRow("another region") << "bucket.s3.us-east-1.amazonaws.com"
                                        << "us-east-1";
    }

    void objectGetHeadersRegionAndHost()
    {
        QFETCH(QString, host);
        QFETCH(QString, region);
        const QDateTime now = utc("2024-03-05T23:59:59.999Z");
        const QString path = SigV4::s3KeyPath("v1/u/book.epub");
        const auto headers = SigV4::s3GetHeaders(host, path, kAppCredentials, now, region);

        SigV4::Request request{"GET",
                               path,
                               {},
                               AwsTest::headers({"host:" + host, "x-amz-content-sha256:" + kEmptyHash,
                                                 "x-amz-date:20240305T235959Z",
                                                 "x-amz-security-token:" + kAppCredentials.sessionToken}),
                               kEmptyHash};
        const QString scope = SigV4::credentialScope("20240305", region, "s3");
        const QString expected = SigV4::signature(
            SigV4::signingKey(kAppCredentials.secretAccessKey, "20240305", region, "s3"),
            SigV4::stringToSign("20240305T235959Z", scope,
                                SigV4::canonicalRequest(request,
                                                        names("host;x-amz-content-sha256;x-amz-date;"
                                                              "x-amz-security-token"),
                                                        false)));
        QVERIFY2(headers[0].second.endsWith(",Signature=" + expected), qPrintable(headers[0].second));
        QVERIFY(headers[0].second.contains("/20240305/" + region + "/s3/aws4_request,"));
    }

    // The general signer, given the object URL, must agree with the object GET headers.
    void signedRequestMatchesObjectHeaders_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("plain") << "v1/u/book.epub";
        QTest::newRow("space and parentheses") << "v1/u/My Book (2).epub";
        QTest::newRow("non-ASCII") << QStringLiteral("v1/u/Gr\u00fc\u00dfe \u2013 \u65e5\u672c.pdf");
        QTest::newRow("tilde, plus, quote") << "v1/u/~a+b'c\".m4b";
    }

    void signedRequestMatchesObjectHeaders()
    {
        QFETCH(QString, key);
        const QDateTime now = utc("2024-03-05T14:07:09Z");
        const QString path = SigV4::s3KeyPath(key);
        QNetworkRequest request{QUrl("https://" + kBucketHost + path)};
        const QString authorization =
            SigV4::sign(request, "GET", {}, kAppCredentials, "eu-west-2", "s3", now, true);
        const auto headers = SigV4::s3GetHeaders(kBucketHost, path, kAppCredentials, now);

        QCOMPARE(QString(authorization).remove(QLatin1Char(' ')),
                 QString(headers[0].second).remove(QLatin1Char(' ')));
        for (qsizetype i = 1; i < headers.size(); ++i)
            QCOMPARE(request.rawHeader(headers[i].first.toLatin1()), headers[i].second.toUtf8());
    }
};

QTEST_GUILESS_MAIN(TestS3Signing)
#include "tst_aws_s3_signing.moc"
