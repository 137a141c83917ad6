// Who may GET which object: korvel-local's bucket refuses forged, foreign, guest, expired,
// skewed and unknown credentials with S3's error codes, and a user reaches only keys under
// "v1/<own sub>/".
#include "bucket_test_client.h"
#include "cognito_test_client.h"
#include "local_deployment.h"

#include <QTest>
#include <QThread>

#include <memory>

class BucketAccessTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalDeployment> m_local;
    std::unique_ptr<CognitoTestClient> m_cognito;
    std::unique_ptr<BucketTestClient> m_bucket;
    TestIdentity m_alice;
    TestIdentity m_bob;
    TestIdentity m_guest;
    const QByteArray m_content = "alice's private notes";

    QString aliceKey() const { return QStringLiteral("v1/%1/notes.txt").arg(m_alice.sub); }

private slots:
    void initTestCase()
    {
        m_local = std::make_unique<LocalDeployment>();
        QVERIFY2(m_local->start(), qPrintable(m_local->errorString()));
        m_cognito = std::make_unique<CognitoTestClient>(*m_local);
        m_bucket = std::make_unique<BucketTestClient>(*m_local);
        QString error;
        const auto alice = newUserIdentity(*m_cognito, QStringLiteral("alice@example.com"), &error);
        QVERIFY2(alice, qPrintable(error));
        const auto bob = newUserIdentity(*m_cognito, QStringLiteral("bob@example.com"), &error);
        QVERIFY2(bob, qPrintable(error));
        const auto guest = guestIdentity(*m_cognito, &error);
        QVERIFY2(guest, qPrintable(error));
        m_alice = *alice;
        m_bob = *bob;
        m_guest = *guest;
        const HttpResult put = m_bucket->uploadAsApp(aliceKey(), m_alice.credentials, m_content,
                                                     QStringLiteral("text/plain"));
        QVERIFY2(put.status == 204, qPrintable(put.describe()));
    }

    void refusesWhatItMust_data()
    {
        QTest::addColumn<QString>("who");    // whose credentials sign, and how they are altered
        QTest::addColumn<QString>("object"); // "alice's", "bob's missing", "alice's missing"
        QTest::addColumn<int>("skewSeconds");
        QTest::addColumn<QString>("region");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");

        const QString euWest2 = QStringLiteral("eu-west-2");
        QTest::newRow("owner") << "alice" << "alice's" << 0 << euWest2 << 200 << QString();
        QTest::newRow("forged signature (wrong secret)")
            << "alice, wrong secret" << "alice's" << 0 << euWest2 << 403 << "SignatureDoesNotMatch";
        QTest::newRow("another user's key") << "bob" << "alice's" << 0 << euWest2 << 403 << "AccessDenied";
        QTest::newRow("guest credentials") << "guest" << "alice's" << 0 << euWest2 << 403 << "AccessDenied";
        QTest::newRow("wrong session token") << "alice, wrong token" << "alice's" << 0 << euWest2 << 400
                                             << "InvalidToken";
        QTest::newRow("no session token") << "alice, no token" << "alice's" << 0 << euWest2 << 400
                                          << "InvalidToken";
        QTest::newRow("unknown access key id") << "alice, unknown key" << "alice's" << 0 << euWest2 << 403
                                               << "InvalidAccessKeyId";
        QTest::newRow("signed 20 minutes ago") << "alice" << "alice's" << -1200 << euWest2 << 403
                                               << "RequestTimeTooSkewed";
        QTest::newRow("signed 20 minutes ahead") << "alice" << "alice's" << 1200 << euWest2 << 403
                                                 << "RequestTimeTooSkewed";
        QTest::newRow("signed 10 minutes ago") << "alice" << "alice's" << -600 << euWest2 << 200 << QString();
        QTest::newRow("another region in the scope")
            << "alice" << "alice's" << 0 << "us-east-1" << 400 << "AuthorizationHeaderMalformed";
        QTest::newRow("no such key") << "alice" << "alice's missing" << 0 << euWest2 << 404 << "NoSuchKey";
        QTest::newRow("another user's missing key")
            << "alice" << "bob's missing" << 0 << euWest2 << 403 << "AccessDenied";
    }

    void refusesWhatItMust()
    {
        QFETCH(QString, who);
        QFETCH(QString, object);
        QFETCH(int, skewSeconds);
        QFETCH(QString, region);
        QFETCH(int, status);
        QFETCH(QString, code);

        AwsCredentials credentials = who.startsWith(QLatin1String("bob"))     ? m_bob.credentials
                                     : who.startsWith(QLatin1String("guest")) ? m_guest.credentials
                                                                              : m_alice.credentials;
        if (who.endsWith(QLatin1String("wrong secret")))
            credentials.secretAccessKey = m_bob.credentials.secretAccessKey;
        if (who.endsWith(QLatin1String("wrong token")))
            credentials.sessionToken = m_bob.credentials.sessionToken;
        if (who.endsWith(QLatin1String("unknown key")))
            credentials.accessKeyId = QStringLiteral("ASIAAAAAAAAAAAAAAAAA");
        const QString key = object == QLatin1String("alice's")           ? aliceKey()
                            : object == QLatin1String("alice's missing") ? aliceKey() + QStringLiteral(".old")
                                                                         : QStringLiteral("v1/%1/none").arg(m_bob.sub);
        const QString path = SigV4::s3KeyPath(key);
        const QDateTime signedAt = QDateTime::currentDateTimeUtc().addSecs(skewSeconds);

        QNetworkRequest request(m_bucket->url(path.toLatin1()));
        if (who.endsWith(QLatin1String("no token"))) {
            // Signed without a token, as a client that forgot it would.
            credentials.sessionToken.clear();
            SigV4::sign(request, "GET", {}, credentials, region, QStringLiteral("s3"), signedAt, true);
        } else {
            for (const auto &[name, value] : SigV4::s3GetHeaders(m_bucket->host(), path, credentials, signedAt, region))
                request.setRawHeader(name.toLatin1(), value.toUtf8());
        }
        const HttpResult reply = m_bucket->http().send(request, "GET");
        QVERIFY2(reply.status == status, qPrintable(reply.describe()));
        if (status == 200) {
            QCOMPARE(reply.body, m_content);
            return;
        }
        QCOMPARE(reply.s3Code(), code);
        QCOMPARE(reply.header("content-type"), QByteArray("application/xml"));
        QVERIFY(!reply.body.contains(m_content));
        if (code == QLatin1String("SignatureDoesNotMatch")) {
            // What the server signed, for debugging a client: the path as S3 canonicalises it.
            QVERIFY(reply.xmlElement(QStringLiteral("CanonicalRequest")).startsWith(QStringLiteral("GET\n") + path));
            QVERIFY(reply.xmlElement(QStringLiteral("StringToSign")).startsWith(QLatin1String("AWS4-HMAC-SHA256\n")));
        }
        if (code == QLatin1String("RequestTimeTooSkewed")) {
            QCOMPARE(reply.xmlElement(QStringLiteral("RequestTime")), SigV4::amzDate(signedAt));
            QCOMPARE(reply.xmlElement(QStringLiteral("MaxAllowedSkewMilliseconds")), QStringLiteral("900000"));
            QVERIFY(QDateTime::fromString(reply.xmlElement(QStringLiteral("ServerTime")), Qt::ISODate).isValid());
        }
        if (code == QLatin1String("NoSuchKey"))
            QCOMPARE(reply.xmlElement(QStringLiteral("Key")), key);
    }

    void malformedAuthorization_data()
    {
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        const QByteArray credential = "Credential=ASIAAAAAAAAAAAAAAAAA/20240305/eu-west-2/s3/aws4_request";
        const QByteArray signature = "Signature=" + QByteArray(64, 'a');
        QTest::newRow("none") << QByteArray() << 403 << "AccessDenied";
        QTest::newRow("another scheme") << QByteArray("Bearer abc") << 400 << "AuthorizationHeaderMalformed";
        QTest::newRow("no signature") << "AWS4-HMAC-SHA256 " + credential + ", SignedHeaders=host" << 400
                                      << "AuthorizationHeaderMalformed";
        QTest::newRow("short scope")
            << "AWS4-HMAC-SHA256 Credential=ASIAAAAAAAAAAAAAAAAA/20240305/eu-west-2/aws4_request, "
               "SignedHeaders=host, " + signature
            << 400 << "AuthorizationHeaderMalformed";
        QTest::newRow("host not signed") << "AWS4-HMAC-SHA256 " + credential + ", SignedHeaders=x-amz-date, " + signature
                                         << 400 << "AuthorizationHeaderMalformed";
    }

    void malformedAuthorization()
    {
        QFETCH(QByteArray, authorization);
        QFETCH(int, status);
        QFETCH(QString, code);
        QNetworkRequest request(m_bucket->url(SigV4::s3KeyPath(aliceKey()).toLatin1()));
        request.setRawHeader("x-amz-date", "20240305T000000Z");
        request.setRawHeader("x-amz-content-sha256", "UNSIGNED-PAYLOAD");
        if (!authorization.isEmpty())
            request.setRawHeader("Authorization", authorization);
        const HttpResult reply = m_bucket->http().send(request, "GET");
        QVERIFY2(reply.status == status, qPrintable(reply.describe()));
        QCOMPARE(reply.s3Code(), code);
    }

    // A server whose credentials last one second: once they have expired, a GET signed with
    // them gets ExpiredToken.
    void expiredCredentials()
    {
        LocalDeployment local({QStringLiteral("--credentials-lifetime"), QStringLiteral("1")});
        QVERIFY2(local.start(), qPrintable(local.errorString()));
        CognitoTestClient cognito(local);
        BucketTestClient bucket(local);
        QString error;
        const auto user = newUserIdentity(cognito, QStringLiteral("brief@example.com"), &error);
        QVERIFY2(user, qPrintable(error));
        const QString key = QStringLiteral("v1/%1/short.txt").arg(user->sub);
        const HttpResult put = bucket.uploadAsApp(key, user->credentials, "short-lived", QStringLiteral("text/plain"));
        // Uploaded within its second, or already refused as expired: both show the lifetime applies.
        QVERIFY2(put.status == 204 || put.s3Code() == QLatin1String("ExpiredToken"), qPrintable(put.describe()));

        // Wait (bounded) until the expiry the identity pool announced has passed.
        const qint64 expiry = user->credentials.expirationMillis;
        for (int i = 0; i < 100 && QDateTime::currentMSecsSinceEpoch() <= expiry + 1000; ++i)
            QThread::msleep(50);
        QVERIFY(QDateTime::currentMSecsSinceEpoch() > expiry);

        const HttpResult expired = bucket.get(key, user->credentials);
        QCOMPARE(expired.status, 400);
        QCOMPARE(expired.s3Code(), QStringLiteral("ExpiredToken"));
        QCOMPARE(expired.xmlElement(QStringLiteral("Message")), QStringLiteral("The provided token has expired."));

    }
};

QTEST_GUILESS_MAIN(BucketAccessTest)
#include "tst_bucket_access.moc"
