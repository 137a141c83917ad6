// Published SigV4 vectors: the IAM ListUsers example and the signature test suite cases,
// computed through the canonical-request functions and through the request signer.
#include "signing/aws_crypto.h"
#include "signing/sigv4.h"
#include "aws_test_helpers.h"

#include <QNetworkRequest>
#include <QTest>

using namespace AwsTest;

namespace {

// These inputs are fixed by the published vectors. Changing any one of them invalidates the
// expected signatures below, which also spell out the key id as a literal.
const QString kAkid = QStringLiteral("AKIDEXAMPLE");
// Has a "+" after MDENG where the S3 secret in signingKey_data has a "/"; the two are not
// interchangeable.
const QString kSecret = QStringLiteral("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY");
// The first eight characters serve as the date stamp for the scope and the signing key.
// signRequest passes the same instant as a QDateTime.
const QString kDate = QStringLiteral("20150830T123600Z");
const QString kRegion = QStringLiteral("us-east-1");

// The adjacent literals form one string without line breaks. The slashes and the trailing "=="
// belong to the value, which goes into a header and is not URI-encoded.
const QString kStsToken = QStringLiteral("AQoDYXdzEPT//////////wEXAMPLEtc764bNrC9SAPBSM22wDOk4x4HIZ8j4FZTw"
                                         "dQWLWsKWHGBuFqwAeMicRXmxfpSPfIeoIYRqTflfKD8YUuwthAx7mSEI/qkPpKPi"
                                         "/kMcGdQrmGdeehM4IC1NtBmUpp2wUE8phUZampKsburEDy0KPkyQDYwT7WZ0wq5V"
                                         "SXDvp75YU9HFvlRd8Tx6q6fE8YQcHNVXAkiY9q6d+xo0rKwT38xVqr7ZD0u0iPPk"
                                         "UL64lIZbqBAz+scqKmlzm8FDrypNC9Yjc8fPOLn9FX9KSYvKTr4rvx3iSIlTJabI"
                                         "Qwj2ICCR/oLxBA==");
const QString kSuiteToken =
    QStringLiteral("6e86291e8372ff2a2260956d9b8aae1d763fbf315fa00fa31553b73ebf194267");

// Runs the whole chain: canonical request, scope, string to sign, signing key, signature. The
// scope and the key must be given the same date, region and service, or the result is a signature
// no verifier would reproduce. signedHeaders decides which of the request's headers take part.
QString signatureFor(const SigV4::Request &request, const QString &signedHeaders, const QString &service,
                     bool normalize)
{
    const QString canonical = SigV4::canonicalRequest(request, names(signedHeaders), normalize);
    const QString scope = SigV4::credentialScope(kDate.left(8), kRegion, service);
    return SigV4::signature(SigV4::signingKey(kSecret, kDate.left(8), kRegion, service),
                            SigV4::stringToSign(kDate, scope, canonical));
}

} // namespace

// Checks the published values at three depths: step by step for one example, through signatureFor
// for the test suite, and through sign on a QNetworkRequest. A failure in the last one alone
// points at how the request is read, not at the canonical form or the key derivation.
class TestSigV4Vectors : public QObject
{
    Q_OBJECT

private slots:
    // Compares each intermediate result in turn, so the first failing line names the step that
    // went wrong; a bad signature alone would not.
    void listUsersExample()
    {
        SigV4::Request request;
        request.method = "GET";
        request.path = QStringLiteral("/");
        request.query = query({"Action=ListUsers", "Version=2010-05-08"});
        // Given in mixed case and with Host first on purpose: the canonical text below has
        // lower-case names with content-type first.
        request.headers = headers({"Host:iam.amazonaws.com",
                                   "Content-Type:application/x-www-form-urlencoded; charset=utf-8",
                                   "X-Amz-Date:20150830T123600Z"});
        request.payloadHash = kEmptyHash;

        const QString canonical =
            SigV4::canonicalRequest(request, names("content-type;host;x-amz-date"), true);
        // Of the two line feeds after the date, one ends the last header line and the other leaves
        // the blank line before the signed header list. The payload hash ends the text with no
        // line feed after it; one extra byte would change the hash.
        QCOMPARE(canonical, QStringLiteral("GET\n/\nAction=ListUsers&Version=2010-05-08\n"
                                           "content-type:application/x-www-form-urlencoded; charset=utf-8\n"
                                           "host:iam.amazonaws.com\nx-amz-date:20150830T123600Z\n\n"
                                           "content-type;host;x-amz-date\n") +
                                kEmptyHash);
        // This digest of the canonical request reappears as the last line of the string to sign
        // below.
        QCOMPARE(AwsCrypto::sha256Hex(canonical.toUtf8()),
                 "f536975d06c0309214f805bb90ccff089219ecd68b2577efef23edd43b7e1a59");

        const QString scope = SigV4::credentialScope("20150830", kRegion, "iam");
        QCOMPARE(scope, "20150830/us-east-1/iam/aws4_request");
        const QString toSign = SigV4::stringToSign(kDate, scope, canonical);
        QCOMPARE(toSign, "AWS4-HMAC-SHA256\n20150830T123600Z\n20150830/us-east-1/iam/aws4_request\n"
                         "f536975d06c0309214f805bb90ccff089219ecd68b2577efef23edd43b7e1a59");
        // The key is derived for the same date, region and service that the scope names.
        QCOMPARE(SigV4::signature(SigV4::signingKey(kSecret, "20150830", kRegion, "iam"), toSign),
                 "5d672d79c15b13162d9279b0855cfba6789a8edb4c82c400e06b5924a6f2b5d7");
    }

    // The rows vary one input at a time: the two iam rows differ only in the date, and "iam 2015"
    // and "test suite" only in the service. A derivation that skipped either step would give equal
    // keys and fail.
    void signingKey_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("dateStamp");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("expectedHex");
        // The S3 examples use the secret with a "/" after MDENG, so kSecret cannot stand in for
        // it.
        const QString s3Secret = QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
        QTest::newRow("iam 2015") << kSecret << "20150830"
                                  << "us-east-1"
                                  << "iam"
                                  << "c4afb1cc5771d871763a393e44b703571b55cc28424d1a5e86da6ed3c154a4b9";
        QTest::newRow("iam 2012") << kSecret << "20120215"
                                  << "us-east-1"
                                  << "iam"
                                  << "f4780e2d9f65fa895f9c67b32ce1baf0b0d8a43505a000a1a9e090d414db404d";
        QTest::newRow("test suite") << kSecret << "20150830"
                                    << "us-east-1"
                                    << "service"
                                    << "938127b5336810ddb6a5d6af445fcac9e371f9ed418ed386b022aed82901be75";
        QTest::newRow("s3 get") << s3Secret << "20130524"
                                << "us-east-1"
                                << "s3"
                                << "dbb893acc010964918f1fd433add87c70e8b0db6be30c1fbeafefa5ec6ba8378";
        QTest::newRow("s3 post") << s3Secret << "20151229"
                                 << "us-east-1"
                                 << "s3"
                                 << "cbcef1ebeaefc82cce6530b9f0a9ae598846065f5c5bae0674bd5ebc4ba52d28";
    }

    // The derived key is raw bytes, so it is turned into hex to compare with the published text.
    void signingKey()
    {
        QFETCH(QString, secret);
        QFETCH(QString, dateStamp);
        QFETCH(QString, region);
        QFETCH(QString, service);
        QFETCH(QString, expectedHex);
        QCOMPARE(AwsCrypto::hex(SigV4::signingKey(secret, dateStamp, region, service)), expectedHex);
    }

    // Paths, query items and headers are given unencoded and unsorted where the case needs it,
    // because producing the canonical form is what is being tested. expected is the final
    // signature.
    void testSuite_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("queryItems");
        QTest::addColumn<QStringList>("headerLines");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("signedHeaders");
        QTest::addColumn<QString>("canonicalHash"); // empty where none is published
        QTest::addColumn<QString>("expected");

        const QString host = QStringLiteral("Host:example.amazonaws.com");
        const QString date = QStringLiteral("X-Amz-Date:20150830T123600Z");
        const QString plain = QStringLiteral("host;x-amz-date");
        // The baseline: root path, no query, no body and the two headers host and x-amz-date.
        // Other rows change one aspect of it.
        QTest::newRow("get-vanilla") << QByteArray("GET") << "/" << QStringList() << QStringList{host, date}
                                     << QByteArray() << plain
                                     << "bb579772317eb040ac9ed261061d46c1f17a8133879d6129b6e1c25292927e63"
                                     << "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31";
        // The token counts as one more signed header, so both the canonical hash and the signature
        // differ from get-vanilla.
        QTest::newRow("get-vanilla-with-session-token")
            << QByteArray("GET") << "/" << QStringList()
            << QStringList{host, date, "X-Amz-Security-Token:" + kSuiteToken} << QByteArray()
            << "host;x-amz-date;x-amz-security-token"
            << "067b36aa60031588cea4a4cde1f21215227a047690c72247f1d70b32fbbfad2b"
            << "07ec1639c89043aa0e3e2de82b96708f198cceab042d4a97044c66dd9f74e7f8";
        // The body enters the signature only through its SHA-256, which testSuite computes from
        // this column.
        QTest::newRow("post-x-www-form-urlencoded")
            << QByteArray("POST") << "/" << QStringList()
            << QStringList{"Content-Type:application/x-www-form-urlencoded", host, date}
            << QByteArray("Param1=value1") << "content-type;host;x-amz-date"
            << "42a5e5bb34198acb3e84da4f085bb7927f2bc277ca766e6d19c73c2154021281"
            << "ff11897932ad3f4e8b18135d722051e5ac45fc38421b1da7b9d196a0fe09473a";
        // The space before value1 is dropped, and runs of spaces inside a value shrink to one even
        // between quotes, so the second value is signed as "a b c" with its quotes.
        QTest::newRow("get-header-value-trim")
            << QByteArray("GET") << "/" << QStringList()
            << QStringList{host, "My-Header1: value1", "My-Header2: \"a   b   c\"", date} << QByteArray()
            << "host;my-header1;my-header2;x-amz-date" << QString()
            << "acc3ed3afb60bb290fc8d2dd0098b9911fcaa05412b367055dee359757a9c736";
        // Headers of one name become a single line with their values joined by commas in the order
        // given, value2,value2,value1. They are neither sorted nor made unique, and the name
        // appears once in the signed list.
        QTest::newRow("get-header-key-duplicate")
            << QByteArray("GET") << "/" << QStringList()
            << QStringList{host, "My-Header1:value2", "My-Header1:value2", "My-Header1:value1", date}
            << QByteArray() << "host;my-header1;x-amz-date" << QString()
            << "c9d5ea9f3f72853aea855b47ea873832890dbdd183b4468f858259531a5138ea";
        // The value holds line feeds and indentation. Left as they are, they would start new lines
        // in the canonical request and change its hash.
        QTest::newRow("get-header-value-multiline")
            << QByteArray("GET") << "/" << QStringList()
            << QStringList{host, "My-Header1:value1\n  value2\n     value3", date} << QByteArray()
            << "host;my-header1;x-amz-date" << QString()
            << "cfd34249e4b1c8d6b91ef74165d41a32e5fab3306300901bb65a51a73575eefd";
        // The path comes in as a plain character and is signed as /%E1%88%B4, its UTF-8 bytes.
        QTest::newRow("get-utf8") << QByteArray("GET") << QStringLiteral("/\u1234") << QStringList()
                                  << QStringList{host, date} << QByteArray() << plain << QString()
                                  << "8318018e0b0f223aa2bbf98705b62bb787dc9c0e678f255a891fd03141be5d85";
        // Query names are encoded as well as values: the item is signed as %E1%88%B4=bar.
        QTest::newRow("get-vanilla-utf8-query")
            << QByteArray("GET") << "/" << QStringList{QStringLiteral("\u1234=bar")}
            << QStringList{host, date} << QByteArray() << plain << QString()
            << "2cdec8eed098649ff3a119c94853b13c643bcf08f8b0a1d91e12c9027818dd04";
        // Param2 comes first in the input, but the canonical query is sorted by name:
        // Param1=value1&Param2=value2.
        QTest::newRow("get-vanilla-query-order-key-case")
            << QByteArray("GET") << "/" << QStringList{"Param2=value2", "Param1=value1"}
            << QStringList{host, date} << QByteArray() << plain << QString()
            << "b97d918cfa904a5beff61c982a1b6f458b799221646efd99d3219ec94cdf2500";
        // Repeated slashes collapse, so //example// is signed as /example/ with its trailing slash
        // kept.
        QTest::newRow("normalize-path/get-slashes")
            << QByteArray("GET") << "//example//" << QStringList() << QStringList{host, date} << QByteArray()
            << plain << QString() << "9a624bd73a37c9a373b5312afbebe7a714a789de108f0bdfe846570885f57e84";
        // The space is signed as %20, giving /example%20space/.
        QTest::newRow("normalize-path/get-space")
            << QByteArray("GET") << "/example space/" << QStringList() << QStringList{host, date}
            << QByteArray() << plain << QString()
            << "652487583200325589f1fba4c7e578f72c47cb61beeca81406b39ddec1366741";
        // Two ".." segments cancel both names and leave "/", so the signature is the same as for
        // get-vanilla.
        QTest::newRow("normalize-path/get-relative-relative")
            << QByteArray("GET") << "/example1/example2/../.." << QStringList() << QStringList{host, date}
            << QByteArray() << plain << QString()
            << "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31";
        // This row and the next have identical headers and differ only in the signed list, which
        // is enough to give different canonical hashes and signatures.
        QTest::newRow("post-sts-header-before")
            << QByteArray("POST") << "/" << QStringList()
            << QStringList{host, date, "X-Amz-Security-Token:" + kStsToken} << QByteArray()
            << "host;x-amz-date;x-amz-security-token"
            << "c237e1b440d4c63c32ca95b5b99481081cb7b13c7e40434868e71567c1a882f6"
            << "85d96828115b5dc0cfc3bd16ad9e210dd772bbebba041836c64533a82be05ead";
        // The token header is present but added after signing: it stays out of the signature.
        QTest::newRow("post-sts-header-after")
            << QByteArray("POST") << "/" << QStringList()
            << QStringList{host, date, "X-Amz-Security-Token:" + kStsToken} << QByteArray() << plain
            << "553f88c9e4d10fc9e109e2aeb65f030801b70c2f6468faca261d401ae622fc87"
            << "5da7c1a2acd57cee7505fc6676e4e544621c30862966e37dddb68e92efbe5d6b";
    }

    void testSuite()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QStringList, queryItems);
        QFETCH(QStringList, headerLines);
        QFETCH(QByteArray, body);
        QFETCH(QString, signedHeaders);
        QFETCH(QString, canonicalHash);
        QFETCH(QString, expected);

        // An empty body still gets a hash, that of zero bytes, so the payload line of the
        // canonical request is never blank.
        SigV4::Request request{method, path, query(queryItems), headers(headerLines),
                               AwsCrypto::sha256Hex(body)};
        // Where a canonical hash is known it is compared first. A mismatch there stops the row and
        // shows that the fault lies before the key and signature steps.
        if (!canonicalHash.isEmpty()) {
            const QString canonical = SigV4::canonicalRequest(request, names(signedHeaders), true);
            QCOMPARE(AwsCrypto::sha256Hex(canonical.toUtf8()), canonicalHash);
        }
        QCOMPARE(signatureFor(request, signedHeaders, "service", true), expected);
    }

    // The same published requests, signed as the app signs them: from a QNetworkRequest.
    void signRequest_data()
    {
        // An empty contentType or token means that the request goes without that header. Date,
        // region and access key are the same for all rows and are supplied by signRequest.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("signedHeaders");
        QTest::addColumn<QString>("expectedSignature");

        const QString suite = QStringLiteral("https://example.amazonaws.com/");
        // Same inputs as listUsersExample, so sign must arrive at the same signature from the URL
        // and headers alone.
        QTest::newRow("iam ListUsers")
            << "https://iam.amazonaws.com/?Action=ListUsers&Version=2010-05-08" << QByteArray("GET")
            << QByteArray("application/x-www-form-urlencoded; charset=utf-8") << QByteArray() << QString()
            << "iam"
            << "content-type;host;x-amz-date"
            << "5d672d79c15b13162d9279b0855cfba6789a8edb4c82c400e06b5924a6f2b5d7";
        QTest::newRow("get-vanilla") << suite << QByteArray("GET") << QByteArray() << QByteArray()
                                     << QString() << "service"
                                     << "host;x-amz-date"
                                     << "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31";
        // 443 is the default for https and must not be signed as part of the host, hence the same
        // signature as get-vanilla. Port 9000 in the other signer test is the opposite case.
        QTest::newRow("explicit default port")
            << "https://example.amazonaws.com:443/" << QByteArray("GET") << QByteArray() << QByteArray()
            << QString() << "service"
            << "host;x-amz-date"
            << "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31";
        // sign takes the token from the credentials here, whereas testSuite passes it as a ready
        // header; both must give the same signature.
        QTest::newRow("get-vanilla-with-session-token")
            << suite << QByteArray("GET") << QByteArray() << QByteArray() << kSuiteToken << "service"
            << "host;x-amz-date;x-amz-security-token"
            << "07ec1639c89043aa0e3e2de82b96708f198cceab042d4a97044c66dd9f74e7f8";
        QTest::newRow("post-x-www-form-urlencoded")
            << suite << QByteArray("POST") << QByteArray("application/x-www-form-urlencoded")
            << QByteArray("Param1=value1") << QString() << "service"
            << "content-type;host;x-amz-date"
            << "ff11897932ad3f4e8b18135d722051e5ac45fc38421b1da7b9d196a0fe09473a";
        // sign puts the token into the signed headers, so this matches the "before" vector; the
        // "after" variant has no row here.
        QTest::newRow("post-sts-header-before")
            << suite << QByteArray("POST") << QByteArray() << QByteArray() << kStsToken << "service"
            << "host;x-amz-date;x-amz-security-token"
            << "85d96828115b5dc0cfc3bd16ad9e210dd772bbebba041836c64533a82be05ead";
    }

    // Checks both results of sign: the returned Authorization text and the headers it writes into
    // the request, which is what is sent.
    void signRequest()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, token);
        QFETCH(QString, service);
        QFETCH(QString, signedHeaders);
        QFETCH(QString, expectedSignature);

        QNetworkRequest request{QUrl(url)};
        // Set only when the row has a type, so that no content-type can slip into the signed
        // headers of the other rows.
        if (!contentType.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        // The identity id stays empty and so does the token in some rows; sign works with such
        // credentials and then leaves the token header out.
        const AwsCredentials credentials{kAkid, kSecret, token, QString(), 0};
        const QString authorization = SigV4::sign(request, method, body, credentials, kRegion, service,
                                                  utc("2015-08-30T12:36:00.000Z"));

        // Comparing the full text also fixes the scope, the separators and the order of the signed
        // names, not just the signature.
        QCOMPARE(authorization, "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/" + service +
                                    "/aws4_request, SignedHeaders=" + signedHeaders +
                                    ", Signature=" + expectedSignature);
        // The header must equal the returned string exactly, so a caller may use either.
        QCOMPARE(request.rawHeader("Authorization"), authorization.toUtf8());
        QCOMPARE(request.rawHeader("X-Amz-Date"), "20150830T123600Z");
        // For rows without a token both sides are empty, since rawHeader returns an empty array
        // for a header that is not set.
        QCOMPARE(request.rawHeader("X-Amz-Security-Token"), token.toUtf8());
        QVERIFY(!request.hasRawHeader("X-Amz-Content-Sha256")); // only S3 needs it
        // QUrl keeps an explicit 443 as given, so for the "explicit default port" row this holds
        // only if sign has removed it from the request's URL. That keeps the URL in step with the
        // signed host, which has no port.
        QCOMPARE(request.url().port(), -1);
    }
};

// Supplies main() for this test program, with an event loop but no GUI, so it can run without a
// display.
QTEST_GUILESS_MAIN(TestSigV4Vectors)
#include "tst_aws_sigv4_vectors.moc"
