// korvel-local under hostile or heavy input: every bad request gets an error answer, the
// server keeps serving, and the store keeps its accounts.
#include "cognito_test_client.h"
#include "local_deployment.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {
const QString kPassword = QStringLiteral("Corr3ctHorse");
}

class LocalBadInputTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalDeployment> m_local;
    std::unique_ptr<CognitoTestClient> m_client;

    // Sends every body at once and waits (bounded) for all answers: status per request.
    QList<int> concurrentSignUps(const QStringList &emails)
    {
        QNetworkAccessManager network;
        QList<QNetworkReply *> replies;
        for (const QString &email : emails) {
            QNetworkRequest request(m_local->mainUrl());
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-amz-json-1.1");
            request.setRawHeader("X-Amz-Target", "AWSCognitoIdentityProviderService.SignUp");
            const QJsonObject body{
                {"ClientId", m_client->clientId()}, {"Username", email}, {"Password", kPassword}};
            replies << network.post(request, QJsonDocument(body).toJson());
        }
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.start(60000);
        connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        const auto allDone = [&] {
            return std::all_of(replies.begin(), replies.end(),
                               [](QNetworkReply *r) { return r->isFinished(); });
        };
        for (QNetworkReply *reply : replies)
            connect(reply, &QNetworkReply::finished, &loop, [&] {
                if (allDone())
                    loop.quit();
            });
        if (!allDone())
            loop.exec();
        QList<int> statuses;
        for (QNetworkReply *reply : replies) {
            statuses << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            reply->deleteLater();
        }
        return statuses;
    }

private slots:
    void initTestCase()
    {
        m_local = std::make_unique<LocalDeployment>();
        QVERIFY2(m_local->start(), qPrintable(m_local->errorString()));
        m_client = std::make_unique<CognitoTestClient>(*m_local);
        bool ok = false;
        m_client->newUser(QStringLiteral("alice@example.com"), kPassword, &ok);
        QVERIFY(ok);
    }

    void badRequestsGetErrorAnswers_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        const QByteArray signUp = "AWSCognitoIdentityProviderService.SignUp";
        QTest::newRow("malformed JSON")
            << signUp << QByteArray("{\"ClientId\": ") << 400 << "SerializationException";
        QTest::newRow("array, not object") << signUp << QByteArray("[]") << 400 << "SerializationException";
        QTest::newRow("empty body") << signUp << QByteArray() << 400 << "SerializationException";
        QTest::newRow("not UTF-8") << signUp << QByteArray("{\"Username\":\"\xff\xfe\"}") << 400
                                   << "SerializationException";
        QTest::newRow("deeply nested")
            << signUp << QByteArray(100000, '[') << 400 << "SerializationException";
        QTest::newRow("number for text")
            << signUp << QByteArray(R"({"ClientId":1,"Username":2,"Password":3})") << 400
            << "SerializationException";
        const QJsonObject numbers{{"ClientId", m_client->clientId()},
                                  {"Username", "x@example.com"},
                                  {"Password", kPassword},
                                  {"UserAttributes", QJsonArray{1, 2}}};
        QTest::newRow("attributes of numbers")
            << signUp << QJsonDocument(numbers).toJson() << 400 << "SerializationException";
        QTest::newRow("unknown operation") << QByteArray("AWSCognitoIdentityProviderService.AdminDeleteUser")
                                           << QByteArray("{}") << 400 << "UnknownOperationException";
        QTest::newRow("unknown service")
            << QByteArray("DynamoDB_20120810.Scan") << QByteArray("{}") << 400 << "UnknownOperationException";
        QTest::newRow("no target") << QByteArray() << QByteArray("{}") << 400 << "UnknownOperationException";
        QTest::newRow("2 MiB body") << signUp << QByteArray(2 * 1024 * 1024, ' ') << 413 << "";
        QTest::newRow("identity pool, wrong types")
            << QByteArray("AWSCognitoIdentityService.GetId")
            << QByteArray(R"({"IdentityPoolId":true,"Logins":[]})") << 400 << "SerializationException";
        QTest::newRow("identity pool, logins of numbers")
            << QByteArray("AWSCognitoIdentityService.GetCredentialsForIdentity")
            << QByteArray(
                   R"({"IdentityId":"eu-west-2:00000000-0000-4000-8000-000000000000","Logins":{"a":1}})")
            << 400 << "SerializationException";
    }

    void badRequestsGetErrorAnswers()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        const AwsReply reply = m_client->post(target, body);
        QCOMPARE(reply.status, status);
        if (!code.isEmpty()) {
            QCOMPARE(reply.code(), code);
            QCOMPARE(reply.errorTypeHeader, (code + u':').toLatin1());
        }
        // Still serving, and the store still knows its accounts.
        QVERIFY(m_client->signIn(QStringLiteral("alice@example.com"), kPassword).ok());
    }

    // As strict as AWS, so the app never comes to rely on a leniency the real services lack.
    void strictAsAws_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("code");
        const QByteArray json11 = "application/x-amz-json-1.1";
        const QByteArray idp = "AWSCognitoIdentityProviderService.";
        const QByteArray identity = "AWSCognitoIdentityService.";
        const QString client = m_client->clientId();
        const QJsonObject signIn{{"ClientId", client},
                                 {"AuthFlow", "USER_SRP_AUTH"},
                                 {"AuthParameters", QJsonObject{{"USERNAME", "alice@example.com"}, {"SRP_A", "02"}}}};
        QTest::newRow("application/json") << QByteArray("application/json") << idp + "InitiateAuth" << signIn
                                          << "UnknownOperationException";
        QTest::newRow("no content type") << QByteArray() << idp + "InitiateAuth" << signIn
                                         << "UnknownOperationException";
        QTest::newRow("form content type") << QByteArray("application/x-www-form-urlencoded")
                                           << identity + "GetId" << QJsonObject{{"IdentityPoolId", "x"}}
                                           << "UnknownOperationException";
        QTest::newRow("JSON 1.1 with a charset") << json11 + "; charset=utf-8" << idp + "InitiateAuth"
                                                 << QJsonObject{{"ClientId", "unknownclient0000000000000"},
                                                                {"AuthFlow", "USER_SRP_AUTH"}}
                                                 << "ResourceNotFoundException";
        for (const char *operation : {"SignUp", "ConfirmSignUp", "ResendConfirmationCode", "ForgotPassword",
                                      "ConfirmForgotPassword", "InitiateAuth", "RespondToAuthChallenge"}) {
            QTest::newRow(QByteArray("unknown client, ") + operation)
                << json11 << idp + operation
                << QJsonObject{{"ClientId", "unknownclient0000000000000"},
                               {"Username", "alice@example.com"},
                               {"Password", kPassword},
                               {"ConfirmationCode", "123456"},
                               {"AuthFlow", "USER_SRP_AUTH"},
                               {"ChallengeName", "PASSWORD_VERIFIER"}}
                << "ResourceNotFoundException";
        }
        QTest::newRow("unknown identity pool")
            << json11 << identity + "GetId"
            << QJsonObject{{"IdentityPoolId", "eu-west-2:00000000-0000-4000-8000-000000000000"}}
            << "ResourceNotFoundException";
        QTest::newRow("unknown identity")
            << json11 << identity + "GetCredentialsForIdentity"
            << QJsonObject{{"IdentityId", "eu-west-2:00000000-0000-4000-8000-000000000000"}}
            << "ResourceNotFoundException";
    }

    void strictAsAws()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, target);
        QFETCH(QJsonObject, body);
        QFETCH(QString, code);
        const AwsReply reply = m_client->post(target, QJsonDocument(body).toJson(), contentType);
        QCOMPARE(reply.status, 400);
        QCOMPARE(reply.code(), code);
        QCOMPARE(reply.errorTypeHeader, (code + u':').toLatin1());
    }

    void sqlLookingTextIsJustText_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("name");
        QTest::newRow("quote and comment") << "robert');DROP_TABLE_users;--@example.com"
                                           << "x' OR '1'='1";
        QTest::newRow("semicolon name") << "semi@example.com"
                                        << "'; DELETE FROM user_attributes; --";
    }

    void sqlLookingTextIsJustText()
    {
        QFETCH(QString, email);
        QFETCH(QString, name);
        QVERIFY(m_client->signUp(email, kPassword, name).ok());
        QVERIFY(m_client->confirm(email).ok());
        SessionTokens tokens;
        QVERIFY(m_client->signIn(email, kPassword, &tokens).ok());
        const AwsReply user = m_client->getUser(tokens.accessToken);
        QCOMPARE(user.body.value(QStringLiteral("Username")).toString(), email);
        QCOMPARE(userAttribute(user, QStringLiteral("preferred_username")), name);
        QVERIFY(m_client->signIn(QStringLiteral("alice@example.com"), kPassword).ok());
    }

    void concurrentSignUps()
    {
        QStringList emails;
        for (int i = 0; i < 24; ++i)
            emails << QStringLiteral("crowd%1@example.com").arg(i);
        for (int i = 0; i < 8; ++i)
            emails << QStringLiteral("same@example.com");
        const QList<int> statuses = concurrentSignUps(emails);
        QCOMPARE(statuses.size(), emails.size());
        for (int i = 0; i < 24; ++i)
            QCOMPARE(statuses[i], 200);
        QCOMPARE(statuses.mid(24).count(200), 1); // one account per address, whatever the race
        QCOMPARE(statuses.mid(24).count(400), 7);
        for (int i = 0; i < 24; i += 5)
            QVERIFY(m_client->confirm(emails[i]).ok());
        QVERIFY(m_client->confirm(QStringLiteral("same@example.com")).ok());
        QVERIFY(m_client->signIn(QStringLiteral("same@example.com"), kPassword).ok());
    }
};

QTEST_GUILESS_MAIN(LocalBadInputTest)
#include "tst_local_bad_input.moc"
