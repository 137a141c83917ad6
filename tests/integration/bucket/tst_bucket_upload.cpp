// POST policy uploads to korvel-local's bucket: the app's own form succeeds (204 and the
// object reads back), and each way a form can break its policy gets S3's answer and
// stores nothing.
#include "bucket_test_client.h"
#include "cognito_test_client.h"
#include "local_deployment.h"

#include <QCryptographicHash>
#include <QTest>

#include <memory>

class BucketUploadTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalDeployment> m_local;
    std::unique_ptr<CognitoTestClient> m_cognito;
    std::unique_ptr<BucketTestClient> m_bucket;
    TestIdentity m_alice;
    TestIdentity m_bob;
    TestIdentity m_guest;

    QString aliceKey(const QString &name) const { return QStringLiteral("v1/%1/%2").arg(m_alice.sub, name); }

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
    }

    void appFormUploads_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("contentType");
        QTest::newRow("root, one byte") << QByteArray("/") << 1 << QStringLiteral("application/pdf");
        QTest::newRow("root, 3 MB") << QByteArray("/") << 3'000'000 << QStringLiteral("audio/mpeg");
        QTest::newRow("path-style") << QByteArray("/korvel-library") << 5000 << QStringLiteral("application/epub+zip");
        QTest::newRow("unknown type") << QByteArray("/") << 10 << QStringLiteral("binary/octet-stream");
    }

    void appFormUploads()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, size);
        QFETCH(QString, contentType);
        QByteArray content(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            content[i] = char((i * 7 + size) % 256);
        const QString key = aliceKey(QStringLiteral("My_Book %1.bin").arg(QString::fromLatin1(QTest::currentDataTag())));
        const Policy policy = Policy::fromS3PresignedPost(key, m_alice.credentials.accessKeyId, size,
                                                          m_alice.credentials.sessionToken, contentType,
                                                          QDateTime::currentDateTimeUtc());
        const UploadForm form = UploadForm::forPolicy(policy, m_alice.credentials.secretAccessKey, content,
                                                      QStringLiteral("My Book.bin"));
        const HttpResult put = m_bucket->upload(form, path);
        QVERIFY2(put.status == 204, qPrintable(put.describe()));
        QVERIFY(put.body.isEmpty());
        const QByteArray etag = '"' + QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex() + '"';
        QCOMPARE(put.header("etag"), etag);

        const HttpResult get = m_bucket->get(key, m_alice.credentials);
        QVERIFY2(get.status == 200, qPrintable(get.describe()));
        QVERIFY(get.body == content);
        QCOMPARE(get.header("content-type"), contentType.toUtf8());
        QCOMPARE(get.header("etag"), etag);
    }

    void policyViolations_data()
    {
        QTest::addColumn<QString>("violation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message"); // start of the message, when it matters

        const QString denied = QStringLiteral("AccessDenied");
        QTest::newRow("expired policy") << "expired" << 403 << denied
                                        << "Invalid according to Policy: Policy expired.";
        QTest::newRow("signed with another secret") << "other secret" << 403 << "SignatureDoesNotMatch" << "";
        QTest::newRow("signature altered") << "altered signature" << 403 << "SignatureDoesNotMatch" << "";
        QTest::newRow("key outside the signed prefix")
            << "other key" << 403 << denied << "Invalid according to Policy: Policy Condition failed: [\"starts-with\", \"$key\"";
        QTest::newRow("key of another user") << "bob's key" << 403 << denied << "Access Denied";
        QTest::newRow("extra field") << "extra field" << 403 << denied
                                     << "Invalid according to Policy: Extra input fields: x-amz-meta-note";
        QTest::newRow("file over the maximum") << "too large" << 400 << "EntityTooLarge" << "";
        QTest::newRow("empty file") << "empty" << 400 << "EntityTooSmall" << "";
        QTest::newRow("content type differs") << "content type" << 403 << denied
                                              << "Invalid according to Policy: Policy Condition failed: [\"eq\", \"$content-type\"";
        QTest::newRow("wrong session token") << "wrong token" << 400 << "InvalidToken" << "";
        QTest::newRow("no session token") << "no token" << 400 << "InvalidToken" << "";
        QTest::newRow("guest credentials") << "guest" << 403 << denied << "Access Denied";
        QTest::newRow("unknown access key") << "unknown key" << 403 << "InvalidAccessKeyId" << "";
        QTest::newRow("no file") << "no file" << 400 << "IncorrectNumberOfFilesInPostRequest" << "";
        QTest::newRow("policy is not JSON") << "not json" << 400 << "InvalidPolicyDocument" << "";
        QTest::newRow("no credential field") << "no credential" << 400 << "InvalidArgument" << "";
        // Controls: changes that S3 accepts.
        QTest::newRow("x-ignore- field") << "ignored field" << 204 << QString() << QString();
        QTest::newRow("field names in other letter case") << "lower-case names" << 204 << QString() << QString();
    }

    void policyViolations()
    {
        QFETCH(QString, violation);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        const auto is = [&](const char *name) { return violation == QLatin1String(name); };

        const QString key = aliceKey(QString(violation).replace(u' ', u'-') + QStringLiteral(".epub"));
        const QByteArray content = "0123456789";
        TestIdentity signer = is("guest") ? m_guest : m_alice;
        if (is("unknown key"))
            signer.credentials.accessKeyId = QStringLiteral("ASIAAAAAAAAAAAAAAAAA");
        if (is("wrong token"))
            signer.credentials.sessionToken = m_bob.credentials.sessionToken;
        const QDateTime madeAt = QDateTime::currentDateTimeUtc().addSecs(is("expired") ? -20 * 60 : 0);
        const QString policyKey = is("bob's key") ? QStringLiteral("v1/%1/x.epub").arg(m_bob.sub) : key;
        Policy policy = Policy::fromS3PresignedPost(policyKey, signer.credentials.accessKeyId, content.size(),
                                                    signer.credentials.sessionToken,
                                                    QStringLiteral("application/epub+zip"), madeAt);
        const QString secret = is("other secret") ? m_bob.credentials.secretAccessKey
                                                  : signer.credentials.secretAccessKey;
        UploadForm form = UploadForm::forPolicy(policy, secret, content, QStringLiteral("book.epub"));

        if (is("altered signature")) {
            QByteArray signature = policy.signature(secret).toLatin1();
            signature[0] = signature[0] == 'a' ? 'b' : 'a';
            form.set("X-Amz-Signature", signature);
        }
        if (is("other key"))
            form.set("key", aliceKey(QStringLiteral("elsewhere.epub")).toUtf8());
        if (is("extra field"))
            form.set("x-amz-meta-note", "hello");
        if (is("ignored field"))
            form.set("x-ignore-note", "hello");
        if (is("too large"))
            form.content += 'X';
        if (is("empty"))
            form.content.clear();
        if (is("content type"))
            form.set("Content-Type", "text/plain");
        if (is("no token"))
            form.remove("x-amz-security-token");
        if (is("no file"))
            form.fileName = QString();
        if (is("no credential"))
            form.remove("X-Amz-Credential");
        if (is("not json")) {
            const QByteArray text = QByteArray("not a policy").toBase64();
            form.set("Policy", text);
            form.set("X-Amz-Signature",
                     SigV4::signature(SigV4::signingKey(secret, policy.date.left(8), QStringLiteral("eu-west-2"),
                                                        QStringLiteral("s3")),
                                      QString::fromLatin1(text))
                         .toLatin1());
        }
        if (is("lower-case names")) {
            for (auto &field : form.fields)
                field.first = field.first.toLower();
        }

        const HttpResult put = m_bucket->upload(form);
        QVERIFY2(put.status == status, qPrintable(put.describe()));
        const HttpResult get = m_bucket->get(key, m_alice.credentials);
        if (status == 204) {
            QCOMPARE(get.body, content);
            return;
        }
        QCOMPARE(put.s3Code(), code);
        QVERIFY2(put.xmlElement(QStringLiteral("Message")).startsWith(message),
                 qPrintable(put.xmlElement(QStringLiteral("Message"))));
        QCOMPARE(get.status, 404); // nothing stored
        QCOMPARE(get.s3Code(), QStringLiteral("NoSuchKey"));
    }

    void refusedUploadKeepsTheObject()
    {
        const QString key = aliceKey(QStringLiteral("kept.txt"));
        QCOMPARE(m_bucket->uploadAsApp(key, m_alice.credentials, "first", QStringLiteral("text/plain")).status, 204);
        const Policy policy = Policy::fromS3PresignedPost(key, m_alice.credentials.accessKeyId, 5,
                                                          m_alice.credentials.sessionToken,
                                                          QStringLiteral("text/plain"), QDateTime::currentDateTimeUtc());
        const HttpResult refused = m_bucket->upload(
            UploadForm::forPolicy(policy, m_alice.credentials.secretAccessKey, "second!", QStringLiteral("kept.txt")));
        QCOMPARE(refused.s3Code(), QStringLiteral("EntityTooLarge"));
        QCOMPARE(refused.xmlElement(QStringLiteral("MaxSizeAllowed")), QStringLiteral("5"));
        QCOMPARE(m_bucket->get(key, m_alice.credentials).body, QByteArray("first"));

        QCOMPARE(m_bucket->uploadAsApp(key, m_alice.credentials, "third", QStringLiteral("text/plain")).status, 204);
        QCOMPARE(m_bucket->get(key, m_alice.credentials).body, QByteArray("third"));
    }

    void notAForm()
    {
        QNetworkRequest request(m_bucket->url("/"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        const HttpResult reply = m_bucket->http().send(request, "POST", "{}");
        QCOMPARE(reply.status, 400);
        QCOMPARE(reply.s3Code(), QStringLiteral("RequestIsNotMultiPartContent"));
    }
};

QTEST_GUILESS_MAIN(BucketUploadTest)
#include "tst_bucket_upload.moc"
