// SigV4 edge cases: request dates across zones, UriEncode, what the request signer reads
// from a QNetworkRequest, and the server-side Authorization parser.
#include "signing/aws_crypto.h"
#include "signing/sigv4.h"
#include "aws_test_helpers.h"

#include <QNetworkRequest>
#include <QTest>
#include <QTimeZone>

#include <ctime>

using namespace AwsTest;

namespace {

// The session token is not empty, so each signerReadsRequest row must list an x-amz-security-token
// line among its signed headers. The region for signing is passed to sign separately and is not
// read from the identity id here.
const AwsCredentials kCredentials{
    QStringLiteral("AKIDEXAMPLE"), QStringLiteral("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"),
    QStringLiteral("FwoGZXIvYXdzE+token/=="), QStringLiteral("eu-west-2:1234"), 0};

// Returns the text from the last "Signature=" to the end; 10 is the length of that label. It
// relies on the signature being the last component of a complete header. Without the label
// lastIndexOf gives -1 and the result would start at index 9.
QString signatureOf(const QString &authorization)
{
    return authorization.mid(authorization.lastIndexOf(QLatin1String("Signature=")) + 10);
}

} // namespace

// Qt Test runs the private slots as tests and feeds each one from the slot of the same name ending
// in _data, once per row. Expected values are either literals or, for the signer, a second
// computation through the lower-level SigV4 functions.
class TestSigV4 : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the other slots and their data functions, so the zone is in force when
    // requestDate_data builds its Qt::LocalTime row. POSIX TZ strings count hours west of UTC as
    // positive, so "KVL-10" means UTC+10.
    void initTestCase()
    {
        // A local zone ten hours ahead of UTC, so local and UTC dates differ before 10:00.
        qputenv("TZ", "KVL-10");
        // Makes the C library read TZ again; a zone loaded earlier could otherwise stay in use.
        tzset();
    }

    void requestDate_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("amzDate");
        QTest::addColumn<QString>("dateStamp");
        // The fraction is cut off, not rounded: 12:36:00.999 stays at second 00.
        QTest::newRow("milliseconds dropped") << utc("2015-08-30T12:36:00.999Z") << "20150830T123600Z"
                                              << "20150830";
        // Rounding up here would move both strings into 2024.
        QTest::newRow("last second of the year") << utc("2023-12-31T23:59:59.999Z") << "20231231T235959Z"
                                                 << "20231231";
        // 00:30 on 6 March at one hour ahead of UTC is 23:30 on 5 March in UTC, so the stamp is
        // the day before the local date. QTimeZone takes its offset in seconds.
        QTest::newRow("+01:00 after local midnight")
            << QDateTime(QDate(2024, 3, 6), QTime(0, 30), QTimeZone(3600)) << "20240305T233000Z"
            << "20240305";
        // The opposite case: 20:00:01 on 5 March plus five hours is 01:00:01 on 6 March in UTC.
        QTest::newRow("-05:00 before local midnight")
            << QDateTime(QDate(2024, 3, 5), QTime(20, 0, 1), QTimeZone(-5 * 3600)) << "20240306T010001Z"
            << "20240306";
        // 09:15:30 minus ten hours is 23:15:30 on 5 March. The row depends on the zone set in
        // initTestCase; on a machine running in UTC the date would be 20240306.
        QTest::newRow("local zone UTC+10 morning")
            << QDateTime(QDate(2024, 3, 6), QTime(9, 15, 30, 250), Qt::LocalTime) << "20240305T231530Z"
            << "20240305";
    }

    // Both strings are checked for the same instant because the credential scope carries the date
    // stamp while the string to sign carries the full time, and the two must name the same UTC
    // day.
    void requestDate()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, amzDate);
        QFETCH(QString, dateStamp);
        QCOMPARE(SigV4::amzDate(time), amzDate);
        QCOMPARE(SigV4::dateStamp(time), dateStamp);
    }

    // The flag follows the place of the text: a slash separates segments in a path and stays, but
    // is plain data in a query name or value and becomes %2F.
    void uriEncode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("encodeSlash");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unreserved") << "AZaz09-._~" << true << "AZaz09-._~";
        // SigV4 wants %20 for a space, never the "+" of form encoding.
        QTest::newRow("space") << "a b" << true << "a%20b";
        QTest::newRow("slash kept in a path") << "a/b/" << false << "a/b/";
        QTest::newRow("slash encoded in a query") << "a/b" << true << "a%2Fb";
        // A literal plus must be escaped even in a path, since a form decoder would read it as a
        // space.
        QTest::newRow("plus") << "a+b" << false << "a%2Bb";
        QTest::newRow("percent") << "100%" << true << "100%25";
        // Includes ! * ' ( ) which some common URL encoders leave alone; one left unescaped would
        // change the canonical request and so the signature. The slash is absent because its
        // result depends on the flag.
        QTest::newRow("reserved") << "!*'();:@&=$,?#[]" << false
                                  << "%21%2A%27%28%29%3B%3A%40%26%3D%24%2C%3F%23%5B%5D";
        // Escapes are made per UTF-8 byte with upper-case hex digits: U+00E9 is the bytes C3 A9.
        QTest::newRow("two-byte letter") << QStringLiteral("caf\u00e9") << true << "caf%C3%A9";
        QTest::newRow("three-byte letter") << QStringLiteral("\u1234") << true << "%E1%88%B4";
        // QString holds this character as two UTF-16 surrogates. They must be joined into one
        // four-byte sequence, not encoded one by one.
        QTest::newRow("four-byte emoji") << QStringLiteral("\U0001F600") << true << "%F0%9F%98%80";
        QTest::newRow("empty") << "" << true << "";
    }

    void uriEncode()
    {
        QFETCH(QString, text);
        QFETCH(bool, encodeSlash);
        QFETCH(QString, expected);
        QCOMPARE(SigV4::uriEncode(text, encodeSlash), expected);
    }

    // What the signer takes from a QNetworkRequest: compared with the same request written
    // out by hand as a SigV4::Request.
    void signerReadsRequest_data()
    {
        // The url, presetHeaders, body and s3 columns are input for sign; the path, queryItems,
        // signedLines and payloadHash columns describe what it should have read from them.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("presetHeaders");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("s3");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("queryItems");
        QTest::addColumn<QStringList>("signedLines");
        QTest::addColumn<QString>("payloadHash");

        const QByteArray json("{\"BatchItem\":{}}");
        const QString jsonHash = AwsCrypto::sha256Hex(json);
        const QString token = "x-amz-security-token:" + kCredentials.sessionToken;
        const QString date = QStringLiteral("x-amz-date:20240305T140709Z");
        // Port 9000 is not the default for http, so it belongs to the signed host value. The
        // preset Content-Type is signed under its lower-case name.
        QTest::newRow("loopback port is signed")
            << "http://127.0.0.1:9000/v1/apps/abc/events" << QStringList{"Content-Type:application/json"}
            << json << false << "/v1/apps/abc/events" << QStringList()
            << QStringList{"content-type:application/json", "host:127.0.0.1:9000", date, token} << jsonHash;
        // Values are written here decoded, so x%20y appears as "x y", and a name without "="
        // counts as one with an empty value. Items keep their order in the URL, duplicates
        // included; sorting is left to canonicalRequest.
        QTest::newRow("query decoded then encoded")
            << "https://example.amazonaws.com/?b=2&a=x%20y&a=1&flag" << QStringList() << QByteArray() << false
            << "/" << QStringList{"b=2", "a=x y", "a=1", "flag="}
            << QStringList{"host:example.amazonaws.com", date, token} << kEmptyHash;
        // User-Agent and Accept are set on the request yet stay out of the signature, while
        // X-Amz-Target is signed because of its x-amz- prefix.
        QTest::newRow("other headers not signed")
            << "https://example.amazonaws.com/graphql"
            << QStringList{"User-Agent:korvel", "Accept:*/*", "X-Amz-Target:Svc.Op"} << json << false
            << "/graphql" << QStringList()
            << QStringList{"host:example.amazonaws.com", date, token, "x-amz-target:Svc.Op"} << jsonHash;
        // With s3 set, the payload hash is also a signed header. By name it sorts between host and
        // x-amz-date, and the expected lines must follow that order.
        QTest::newRow("s3 adds the payload header")
            << "https://korvel-library.s3.eu-west-2.amazonaws.com/v1/u/My%20Book.epub" << QStringList()
            << QByteArray() << true << "/v1/u/My%20Book.epub" << QStringList()
            << QStringList{"host:korvel-library.s3.eu-west-2.amazonaws.com",
                           "x-amz-content-sha256:" + kEmptyHash, date, token}
            << kEmptyHash;
        // A preset payload header wins over hashing the body "data". The double slash and ".."
        // survive because S3 object keys are literal, so collapsing them would sign another
        // object.
        QTest::newRow("s3 keeps an unsigned payload")
            << "https://korvel-library.s3.eu-west-2.amazonaws.com/a//b/../c"
            << QStringList{"X-Amz-Content-Sha256:UNSIGNED-PAYLOAD"} << QByteArray("data") << true
            << "/a//b/../c" << QStringList()
            << QStringList{"host:korvel-library.s3.eu-west-2.amazonaws.com",
                           "x-amz-content-sha256:UNSIGNED-PAYLOAD", date, token}
            << "UNSIGNED-PAYLOAD";
    }

    // Signs a real request, then builds the same signature from the row's hand-written parts and
    // compares the complete Authorization text.
    void signerReadsRequest()
    {
        QFETCH(QString, url);
        QFETCH(QStringList, presetHeaders);
        QFETCH(QByteArray, body);
        QFETCH(bool, s3);
        QFETCH(QString, path);
        QFETCH(QStringList, queryItems);
        QFETCH(QStringList, signedLines);
        QFETCH(QString, payloadHash);

        const QDateTime now = utc("2024-03-05T14:07:09.456Z");
        QNetworkRequest request{QUrl(url)};
        for (const auto &[name, value] : headers(presetHeaders))
            request.setRawHeader(name, value);
        const QString authorization =
            SigV4::sign(request, "POST", body, kCredentials, "eu-west-2", "svc", now, s3);

        SigV4::Request expected{"POST", path, query(queryItems), headers(signedLines), payloadHash};
        // The names are taken in the order of the row's signedLines and joined below into the
        // SignedHeaders text, so a row with unsorted lines fails.
        QList<QByteArray> signedNames;
        for (const auto &header : expected.headers)
            signedNames.append(header.first);
        const QString scope = SigV4::credentialScope("20240305", "eu-west-2", "svc");
        // Path normalization is on for other services and off for S3.
        const QString canonical = SigV4::canonicalRequest(expected, signedNames, !s3);
        const QString signature =
            SigV4::signature(SigV4::signingKey(kCredentials.secretAccessKey, "20240305", "eu-west-2", "svc"),
                             SigV4::stringToSign("20240305T140709Z", scope, canonical));

        QCOMPARE(authorization, "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/" + scope + ", SignedHeaders=" +
                                    QString::fromLatin1(signedNames.join(';')) + ", Signature=" + signature);
        // rawHeader returns an empty array for a missing header, so for other services this checks
        // that sign did not add one.
        QCOMPARE(request.rawHeader("X-Amz-Content-Sha256"), s3 ? payloadHash.toLatin1() : QByteArray());
    }

    // Signs one request object twice, one second apart, as a retry would. The second call must
    // overwrite what the first wrote to the headers, or the request would carry a date that does
    // not match its signature.
    void resigningReplacesDateAndAuthorization()
    {
        QNetworkRequest request{QUrl("https://example.amazonaws.com/")};
        const QString first = SigV4::sign(request, "GET", {}, kCredentials, "us-east-1", "service",
                                          utc("2024-03-05T14:07:09Z"));
        const QString second = SigV4::sign(request, "GET", {}, kCredentials, "us-east-1", "service",
                                           utc("2024-03-05T14:07:10Z"));
        QVERIFY(signatureOf(first) != signatureOf(second));
        QCOMPARE(request.rawHeader("X-Amz-Date"), "20240305T140710Z");
        QCOMPARE(request.rawHeader("Authorization"), second.toUtf8());
        QCOMPARE(request.rawHeaderList().count("Authorization"), 1);
    }

    // Each incomplete row clears one field of a full copy. The last field is 0 in the complete row
    // too, so a zero there does not count as missing.
    void credentialsComplete_data()
    {
        QTest::addColumn<AwsCredentials>("credentials");
        QTest::addColumn<bool>("complete");
        AwsCredentials full{"AKID", "secret", "token", "eu-west-2:id", 0};
        QTest::newRow("all present") << full << true;
        AwsCredentials noToken = full;
        noToken.sessionToken.clear();
        // isComplete is stricter than sign here: the vector tests sign with an empty token and
        // identity id.
        QTest::newRow("no session token") << noToken << false;
        AwsCredentials noIdentity = full;
        noIdentity.identityId.clear();
        QTest::newRow("no identity id") << noIdentity << false;
        AwsCredentials noSecret = full;
        noSecret.secretAccessKey.clear();
        QTest::newRow("no secret") << noSecret << false;
        AwsCredentials noKey = full;
        noKey.accessKeyId.clear();
        QTest::newRow("no access key") << noKey << false;
    }

    void credentialsComplete()
    {
        QFETCH(AwsCredentials, credentials);
        QFETCH(bool, complete);
        QCOMPARE(credentials.isComplete(), complete);
    }

    // The rows share one credential and one signature and differ in the separators: comma with
    // space, bare comma, and comma with a run of spaces and tabs.
    void parseAuthorizationAccepts_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("signedHeaders");
        const QByteArray sig = "5d672d79c15b13162d9279b0855cfba6789a8edb4c82c400e06b5924a6f2b5d7";
        const QByteArray cred = "Credential=AKIDEXAMPLE/20150830/us-east-1/iam/aws4_request";
        QTest::newRow("SDK form") << "AWS4-HMAC-SHA256 " + cred +
                                         ", SignedHeaders=content-type;host;x-amz-date, Signature=" + sig
                                  << "content-type;host;x-amz-date";
        QTest::newRow("app form, no spaces")
            << "AWS4-HMAC-SHA256 " + cred + ",SignedHeaders=host;x-amz-date,Signature=" + sig
            << "host;x-amz-date";
        QTest::newRow("extra white space")
            << "AWS4-HMAC-SHA256 " + cred + ",  \tSignedHeaders=host,   Signature=" + sig << "host";
    }

    void parseAuthorizationAccepts()
    {
        QFETCH(QByteArray, header);
        QFETCH(QString, signedHeaders);
        const auto parsed = SigV4::parseAuthorization(header);
        // Must come before the comparisons: QVERIFY leaves the function on failure, and
        // dereferencing an empty optional is undefined.
        QVERIFY(parsed.has_value());
        QCOMPARE(parsed->accessKeyId, "AKIDEXAMPLE");
        QCOMPARE(parsed->dateStamp, "20150830");
        QCOMPARE(parsed->region, "us-east-1");
        QCOMPARE(parsed->service, "iam");
        QCOMPARE(parsed->signedHeaders, names(signedHeaders));
        QCOMPARE(parsed->signature, "5d672d79c15b13162d9279b0855cfba6789a8edb4c82c400e06b5924a6f2b5d7");
    }

    // Each row spoils one thing in a header that would otherwise parse. heads brings its own
    // commas and spaces, so the pieces can be joined directly.
    void parseAuthorizationRejects_data()
    {
        QTest::addColumn<QByteArray>("header");
        const QByteArray sig = "Signature=5d672d79c15b13162d9279b0855cfba6789a8edb4c82c400e06b5924a6f2b5d7";
        const QByteArray cred = "Credential=AKIDEXAMPLE/20150830/us-east-1/iam/aws4_request";
        const QByteArray algo = "AWS4-HMAC-SHA256 ";
        const QByteArray heads = ", SignedHeaders=host;x-amz-date, ";
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("other algorithm") << "AWS4-HMAC-SHA1 " + cred + heads + sig;
        QTest::newRow("no space after algorithm") << "AWS4-HMAC-SHA256" + cred + heads + sig;
        QTest::newRow("missing signature") << algo + cred + ", SignedHeaders=host;x-amz-date";
        QTest::newRow("missing credential") << algo + "SignedHeaders=host, " + sig;
        // The credential needs five slash-separated parts; here the service is left out.
        QTest::newRow("four-part credential")
            << algo + "Credential=AKIDEXAMPLE/20150830/us-east-1/aws4_request" + heads + sig;
        QTest::newRow("wrong terminator")
            << algo + "Credential=AKIDEXAMPLE/20150830/us-east-1/iam/aws4_req" + heads + sig;
        QTest::newRow("empty access key")
            << algo + "Credential=/20150830/us-east-1/iam/aws4_request" + heads + sig;
        QTest::newRow("short date stamp")
            << algo + "Credential=AKIDEXAMPLE/2015083/us-east-1/iam/aws4_request" + heads + sig;
        QTest::newRow("date stamp not digits")
            << algo + "Credential=AKIDEXAMPLE/2015083x/us-east-1/iam/aws4_request" + heads + sig;
        QTest::newRow("signature too short") << algo + cred + heads + sig.chopped(1);
        // The last digit is replaced, not added, so the length stays right and the row can fail
        // only on the character check.
        QTest::newRow("signature not hex") << algo + cred + heads + sig.chopped(1) + "g";
        QTest::newRow("empty signed headers") << algo + cred + ", SignedHeaders=, " + sig;
        QTest::newRow("empty signed header name") << algo + cred + ", SignedHeaders=host;;x-amz-date, " + sig;
        // The second Credential is identical to the first and is still refused, so a repeat is an
        // error even when it is not ambiguous.
        QTest::newRow("repeated component") << algo + cred + ", " + cred + heads + sig;
        QTest::newRow("unknown component") << algo + cred + heads + sig + ", Foo=bar";
        QTest::newRow("component without value") << algo + cred + heads + "Signature";
    }

    void parseAuthorizationRejects()
    {
        QFETCH(QByteArray, header);
        QVERIFY(!SigV4::parseAuthorization(header).has_value());
    }
};

// Runs the tests under QCoreApplication, without a GUI. The moc include below is needed because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSigV4)
#include "tst_aws_sigv4.moc"
