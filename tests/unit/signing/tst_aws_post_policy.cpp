// The S3 POST policy of an upload: its fields, its exact text, its Base64 form and signature,
// and that no value can break the JSON document.
#include "signing/aws_crypto.h"
#include "signing/post_policy.h"
#include "signing/sigv4.h"
#include "aws_test_helpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

using namespace AwsTest;

namespace {

const QString kToken = QStringLiteral("IQoJb3JpZ2luX2VjEJr//////////wEaCWV1LXdlc3QtMiJHMEUCIQ+token/with==");
const QString kSecret = QStringLiteral("kvSecret/Example+Key0123456789abcdefghij");
const QString kKey = QStringLiteral("v1/1b2c3d4e-aaaa-bbbb-cccc-1234567890ab/My_Book.epub");

Policy samplePolicy(const QString &key = kKey, const QString &token = kToken)
{
    return Policy::fromS3PresignedPost(key, "ASIAKORVELEXAMPLE", 1048576, token, "application/epub+zip",
                                       utc("2024-03-05T14:07:09.123Z"));
}

} // namespace

class TestPostPolicy : public QObject
{
    Q_OBJECT

private slots:
    // The S3 documentation's browser upload example: HMAC over the Base64 text.
    void publishedPolicySignature()
    {
        const QByteArray policy =
            "{ \"expiration\": \"2015-12-30T12:00:00.000Z\",\r\n"
            "  \"conditions\": [\r\n"
            "    {\"bucket\": \"sigv4examplebucket\"},\r\n"
            "    [\"starts-with\", \"$key\", \"user/user1/\"],\r\n"
            "    {\"acl\": \"public-read\"},\r\n"
            "    {\"success_action_redirect\": "
            "\"http://sigv4examplebucket.s3.amazonaws.com/successful_upload.html\"},\r\n"
            "    [\"starts-with\", \"$Content-Type\", \"image/\"],\r\n"
            "    {\"x-amz-meta-uuid\": \"14365123651274\"},\r\n"
            "    {\"x-amz-server-side-encryption\": \"AES256\"},\r\n"
            "    [\"starts-with\", \"$x-amz-meta-tag\", \"\"],\r\n"
            "\r\n"
            "    {\"x-amz-credential\": \"AKIAIOSFODNN7EXAMPLE/20151229/us-east-1/s3/aws4_request\"},\r\n"
            "    {\"x-amz-algorithm\": \"AWS4-HMAC-SHA256\"},\r\n"
            "    {\"x-amz-date\": \"20151229T000000Z\" }\r\n"
            "  ]\r\n"
            "}";
        const QByteArray base64 = "eyAiZXhwaXJhdGlvbiI6ICIyMDE1LTEyLTMwVDEyOjAwOjAwLjAwMFoiLA0KICAi"
                                  "Y29uZGl0aW9ucyI6IFsNCiAgICB7ImJ1Y2tldCI6ICJzaWd2NGV4YW1wbGVidWNr"
                                  "ZXQifSwNCiAgICBbInN0YXJ0cy13aXRoIiwgIiRrZXkiLCAidXNlci91c2VyMS8i"
                                  "XSwNCiAgICB7ImFjbCI6ICJwdWJsaWMtcmVhZCJ9LA0KICAgIHsic3VjY2Vzc19h"
                                  "Y3Rpb25fcmVkaXJlY3QiOiAiaHR0cDovL3NpZ3Y0ZXhhbXBsZWJ1Y2tldC5zMy5h"
                                  "bWF6b25hd3MuY29tL3N1Y2Nlc3NmdWxfdXBsb2FkLmh0bWwifSwNCiAgICBbInN0"
                                  "YXJ0cy13aXRoIiwgIiRDb250ZW50LVR5cGUiLCAiaW1hZ2UvIl0sDQogICAgeyJ4"
                                  "LWFtei1tZXRhLXV1aWQiOiAiMTQzNjUxMjM2NTEyNzQifSwNCiAgICB7IngtYW16"
                                  "LXNlcnZlci1zaWRlLWVuY3J5cHRpb24iOiAiQUVTMjU2In0sDQogICAgWyJzdGFy"
                                  "dHMtd2l0aCIsICIkeC1hbXotbWV0YS10YWciLCAiIl0sDQoNCiAgICB7IngtYW16"
                                  "LWNyZWRlbnRpYWwiOiAiQUtJQUlPU0ZPRE5ON0VYQU1QTEUvMjAxNTEyMjkvdXMt"
                                  "ZWFzdC0xL3MzL2F3czRfcmVxdWVzdCJ9LA0KICAgIHsieC1hbXotYWxnb3JpdGht"
                                  "IjogIkFXUzQtSE1BQy1TSEEyNTYifSwNCiAgICB7IngtYW16LWRhdGUiOiAiMjAx"
                                  "NTEyMjlUMDAwMDAwWiIgfQ0KICBdDQp9";
        QCOMPARE(policy.size(), 648);
        QCOMPARE(policy.toBase64(), base64);

        const QByteArray key =
            SigV4::signingKey("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "20151229", "us-east-1", "s3");
        QCOMPARE(AwsCrypto::hex(key), "cbcef1ebeaefc82cce6530b9f0a9ae598846065f5c5bae0674bd5ebc4ba52d28");
        QCOMPARE(SigV4::signature(key, QString::fromLatin1(base64)),
                 "8afdbf4008c03f22c2cd3cdb72e4afbb1f6a588f3255ac628749a66d7f09699e");
    }

    void fields_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("expiration");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("credential");
        QTest::newRow("milliseconds kept") << utc("2024-03-05T14:07:09.123Z") << "2024-03-05T14:22:09.123Z"
                                           << "20240305T140709Z"
                                           << "AKID/20240305/eu-west-2/s3/aws4_request";
        QTest::newRow("whole second") << utc("2024-03-05T14:07:09Z") << "2024-03-05T14:22:09.000Z"
                                      << "20240305T140709Z"
                                      << "AKID/20240305/eu-west-2/s3/aws4_request";
        QTest::newRow("expiry on the next day")
            << utc("2023-12-31T23:50:00.007Z") << "2024-01-01T00:05:00.007Z"
            << "20231231T235000Z"
            << "AKID/20231231/eu-west-2/s3/aws4_request";
        QTest::newRow("local zone ahead of UTC")
            << QDateTime(QDate(2024, 3, 6), QTime(1, 30, 0, 50), QTimeZone(2 * 3600))
            << "2024-03-05T23:45:00.050Z"
            << "20240305T233000Z"
            << "AKID/20240305/eu-west-2/s3/aws4_request";
    }

    void fields()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, expiration);
        QFETCH(QString, date);
        QFETCH(QString, credential);
        const Policy policy =
            Policy::fromS3PresignedPost("v1/u/a.pdf", "AKID", 42, "token", "application/pdf", now);
        QCOMPARE(policy.expiration, expiration);
        QCOMPARE(policy.date, date);
        QCOMPARE(policy.credential, credential);
        QCOMPARE(policy.bucket, "korvel-library");
        QCOMPARE(policy.key, "v1/u/a.pdf");
        QCOMPARE(policy.securityToken, "token");
        QCOMPARE(policy.contentType, "application/pdf");
        QCOMPARE(policy.size, 42);
    }

    void exactTextEncodingAndSignature()
    {
        const Policy policy = samplePolicy();
        QCOMPARE(
            policy.toString(),
            "    { \"expiration\": \"2024-03-05T14:22:09.123Z\",\n"
            "      \"conditions\": [\n"
            "        {\"bucket\": \"korvel-library\"},\n"
            "        [\"starts-with\", \"$key\", \"v1/1b2c3d4e-aaaa-bbbb-cccc-1234567890ab/My_Book.epub\"],\n"
            "        [\"content-length-range\", 1, 1048576],\n"
            "        {\"content-type\": \"application/epub+zip\"},\n"
            "        {\"x-amz-credential\": \"ASIAKORVELEXAMPLE/20240305/eu-west-2/s3/aws4_request\"},\n"
            "        {\"x-amz-algorithm\": \"AWS4-HMAC-SHA256\"},\n"
            "        {\"x-amz-date\": \"20240305T140709Z\" },\n"
            "        {\"x-amz-security-token\": "
            "\"IQoJb3JpZ2luX2VjEJr//////////wEaCWV1LXdlc3QtMiJHMEUCIQ+token/with==\" }\n"
            "      ]\n"
            "    }\n"
            "    ");
        // Base64 and signature computed independently from the text above.
        QCOMPARE(policy.encode(), "ICAgIHsgImV4cGlyYXRpb24iOiAiMjAyNC0wMy0wNVQxNDoyMjowOS4xMjNaIiwK"
                                  "ICAgICAgImNvbmRpdGlvbnMiOiBbCiAgICAgICAgeyJidWNrZXQiOiAia29ydmVs"
                                  "LWxpYnJhcnkifSwKICAgICAgICBbInN0YXJ0cy13aXRoIiwgIiRrZXkiLCAidjEv"
                                  "MWIyYzNkNGUtYWFhYS1iYmJiLWNjY2MtMTIzNDU2Nzg5MGFiL015X0Jvb2suZXB1"
                                  "YiJdLAogICAgICAgIFsiY29udGVudC1sZW5ndGgtcmFuZ2UiLCAxLCAxMDQ4NTc2"
                                  "XSwKICAgICAgICB7ImNvbnRlbnQtdHlwZSI6ICJhcHBsaWNhdGlvbi9lcHViK3pp"
                                  "cCJ9LAogICAgICAgIHsieC1hbXotY3JlZGVudGlhbCI6ICJBU0lBS09SVkVMRVhB"
                                  "TVBMRS8yMDI0MDMwNS9ldS13ZXN0LTIvczMvYXdzNF9yZXF1ZXN0In0sCiAgICAg"
                                  "ICAgeyJ4LWFtei1hbGdvcml0aG0iOiAiQVdTNC1ITUFDLVNIQTI1NiJ9LAogICAg"
                                  "ICAgIHsieC1hbXotZGF0ZSI6ICIyMDI0MDMwNVQxNDA3MDlaIiB9LAogICAgICAg"
                                  "IHsieC1hbXotc2VjdXJpdHktdG9rZW4iOiAiSVFvSmIzSnBaMmx1WDJWakVKci8v"
                                  "Ly8vLy8vLy93RWFDV1YxTFhkbGMzUXRNaUpITUVVQ0lRK3Rva2VuL3dpdGg9PSIg"
                                  "fQogICAgICBdCiAgICB9CiAgICA=");
        QCOMPARE(policy.signature(kSecret),
                 "f09bfac8e1208dcd3f278966f497a99bd89f9f6825edec3d0c6f747ef6163c5e");
    }

    void quoteInKeyIsEscaped()
    {
        const QString text = samplePolicy("v1/u/say \"hi\".epub").toString();
        QVERIFY(text.contains("\n        [\"starts-with\", \"$key\", \"v1/u/say \\\"hi\\\".epub\"],\n"));
    }

    void valuesCannotBreakTheDocument_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("token");
        QTest::newRow("quotes") << "v1/u/\"], [\"eq\", \"$bucket\", \"x\"" << kToken;
        QTest::newRow("backslashes") << "v1/u/a\\b\\\\c\\" << kToken;
        QTest::newRow("control characters") << QStringLiteral("v1/u/a\nb\tc\rd\x01\x1f.pdf") << kToken;
        QTest::newRow("non-ASCII") << QStringLiteral("v1/u/\u00c9t\u00e9 \u65e5\u672c.epub") << kToken;
        QTest::newRow("token with quote") << kKey << "tok\"en\\";
    }

    void valuesCannotBreakTheDocument()
    {
        QFETCH(QString, key);
        QFETCH(QString, token);
        const Policy policy = samplePolicy(key, token);

        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(policy.toString().toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonArray conditions = document.object().value("conditions").toArray();
        QCOMPARE(conditions.size(), 8);
        QCOMPARE(conditions[1].toArray().at(2).toString(), key);
        QCOMPARE(conditions[7].toObject().value("x-amz-security-token").toString(), token);
        QCOMPARE(QByteArray::fromBase64(policy.encode()), policy.toString().toUtf8());
    }
};

QTEST_GUILESS_MAIN(TestPostPolicy)
#include "tst_aws_post_policy.moc"
