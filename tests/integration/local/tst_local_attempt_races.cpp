// Attempt limits under parallel guessing: sixteen wrong confirmation codes, reset codes or
// password proofs sent at the same moment get at most five checks between them; the others
// are refused as over the limit, and the right code sent afterwards is refused too.
#include "cognito_test_client.h"
#include "local_deployment.h"
#include "raw_http.h"

#include <signing/srp.h>

#include <QJsonDocument>
#include <QTest>

#include <memory>

namespace {

const QString kPassword = QStringLiteral("Corr3ctHorse");
constexpr int kParallel = 16;
constexpr int kAllowed = 5;

} // namespace

class LocalAttemptRacesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalDeployment> m_local;
    std::unique_ptr<CognitoTestClient> m_client;

    // All requests complete at the same moment: each connection sends its request but the
    // last byte (a worker of the server takes it and waits for the rest), then the last
    // bytes of all of them go out together.
    QList<AwsReply> parallel(const QByteArray &target, const QList<QJsonObject> &bodies)
    {
        std::vector<std::unique_ptr<RawHttp>> connections;
        const QByteArray host = "127.0.0.1:" + QByteArray::number(m_local->mainPort());
        for (const QJsonObject &body : bodies) {
            const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
            const QByteArray request = RawHttp::head("POST", "/", host,
                                                     {{"Content-Type", "application/x-amz-json-1.1"},
                                                      {"X-Amz-Target", "AWSCognitoIdentityProviderService." + target},
                                                      {"Content-Length", QByteArray::number(json.size())}}) +
                                       json.chopped(1);
            connections.push_back(std::make_unique<RawHttp>());
            if (!connections.back()->connect(m_local->mainPort()) || !connections.back()->write(request))
                return {};
        }
        for (const auto &connection : connections)
            connection->write("}");
        QList<AwsReply> replies;
        for (const auto &connection : connections) {
            const RawAnswer answer = connection->readAnswer(60000);
            AwsReply reply;
            reply.status = answer.status;
            reply.raw = answer.body;
            reply.body = QJsonDocument::fromJson(answer.body).object();
            replies << reply;
        }
        return replies;
    }

    // Checks the parallel answers: at most kAllowed checked (checkedCode), the rest refused.
    static void verifyAtMostFiveChecks(const QList<AwsReply> &replies, const QString &checkedCode,
                                       const QString &checkedMessage, const QString &refusedCode,
                                       const QString &refusedMessage)
    {
        QCOMPARE(replies.size(), kParallel);
        int checked = 0;
        for (const AwsReply &reply : replies) {
            const bool wasChecked = reply.code() == checkedCode && reply.message() == checkedMessage;
            const bool refused = reply.code() == refusedCode && reply.message() == refusedMessage;
            QVERIFY2(wasChecked || refused, qPrintable(reply.describe()));
            checked += wasChecked ? 1 : 0;
        }
        QVERIFY2(checked >= 1 && checked <= kAllowed, qPrintable(QStringLiteral("%1 checks").arg(checked)));
    }

    QJsonObject codeBody(const QString &email, const QString &code, bool reset) const
    {
        QJsonObject body{{"ClientId", m_client->clientId()}, {"Username", email}, {"ConfirmationCode", code}};
        if (reset)
            body.insert("Password", "N3wPassword1");
        return body;
    }

    static QString wrongCode(const QString &right, int i)
    {
        QString code = QStringLiteral("%1").arg(100000 + i * 7919, 6, 10, QLatin1Char('0'));
        return code == right ? QStringLiteral("999999") : code;
    }

private slots:
    void init()
    {
        m_local = std::make_unique<LocalDeployment>();
        QVERIFY2(m_local->start(), qPrintable(m_local->errorString()));
        m_client = std::make_unique<CognitoTestClient>(*m_local);
    }

    void cleanup()
    {
        m_client.reset();
        m_local.reset();
    }

    void confirmationCodes()
    {
        const QString email = QStringLiteral("codes@example.com");
        QVERIFY(m_client->signUp(email, kPassword).ok());
        const QString right = m_local->latestCode(email, QStringLiteral("confirm_sign_up"));
        QList<QJsonObject> bodies;
        for (int i = 0; i < kParallel; ++i)
            bodies << codeBody(email, wrongCode(right, i), false);
        verifyAtMostFiveChecks(parallel("ConfirmSignUp", bodies), QStringLiteral("CodeMismatchException"),
                               QStringLiteral("Invalid verification code provided, please try again."),
                               QStringLiteral("LimitExceededException"),
                               QStringLiteral("Attempt limit exceeded, please try after some time."));

        const AwsReply late = m_client->idp(QStringLiteral("ConfirmSignUp"), codeBody(email, right, false));
        QCOMPARE(late.code(), QStringLiteral("LimitExceededException"));
        QCOMPARE(m_client->signIn(email, kPassword).code(), QStringLiteral("UserNotConfirmedException"));
    }

    void resetCodes()
    {
        const QString email = QStringLiteral("reset@example.com");
        bool ok = false;
        m_client->newUser(email, kPassword, &ok);
        QVERIFY(ok);
        QVERIFY(m_client->idp(QStringLiteral("ForgotPassword"), {{"Username", email}}).ok());
        const QString right = m_local->latestCode(email, QStringLiteral("forgot_password"));
        QList<QJsonObject> bodies;
        for (int i = 0; i < kParallel; ++i)
            bodies << codeBody(email, wrongCode(right, i), true);
        verifyAtMostFiveChecks(parallel("ConfirmForgotPassword", bodies), QStringLiteral("CodeMismatchException"),
                               QStringLiteral("Invalid verification code provided, please try again."),
                               QStringLiteral("LimitExceededException"),
                               QStringLiteral("Attempt limit exceeded, please try after some time."));

        QCOMPARE(m_client->idp(QStringLiteral("ConfirmForgotPassword"), codeBody(email, right, true)).code(),
                 QStringLiteral("LimitExceededException"));
        QVERIFY(m_client->signIn(email, kPassword).ok()); // the password was not changed
    }

    void passwordProofs()
    {
        const QString email = QStringLiteral("guessed@example.com");
        bool ok = false;
        m_client->newUser(email, kPassword, &ok);
        QVERIFY(ok);
        // Sixteen sign-ins begun one after another, then all answered at once with a wrong password.
        QList<QJsonObject> bodies;
        for (int i = 0; i < kParallel; ++i) {
            const SrpClient srp(m_client->poolName());
            const AwsReply start = m_client->idp(
                QStringLiteral("InitiateAuth"),
                {{"AuthFlow", "USER_SRP_AUTH"}, {"AuthParameters", QJsonObject{{"USERNAME", email}, {"SRP_A", srp.publicAHex()}}}});
            QVERIFY2(start.ok(), qPrintable(start.describe()));
            const QJsonObject challenge = start.body.value(QStringLiteral("ChallengeParameters")).toObject();
            const QString userId = challenge.value(QStringLiteral("USER_ID_FOR_SRP")).toString();
            const QString block = challenge.value(QStringLiteral("SECRET_BLOCK")).toString();
            const auto claim = srp.passwordClaim(userId, QStringLiteral("Wr0ngGuess%1").arg(i),
                                                 challenge.value(QStringLiteral("SALT")).toString(),
                                                 challenge.value(QStringLiteral("SRP_B")).toString(), block,
                                                 QDateTime::currentDateTimeUtc());
            bodies << QJsonObject{{"ClientId", m_client->clientId()},
                                  {"ChallengeName", "PASSWORD_VERIFIER"},
                                  {"ChallengeResponses", QJsonObject{{"USERNAME", userId},
                                                                     {"PASSWORD_CLAIM_SECRET_BLOCK", block},
                                                                     {"TIMESTAMP", claim.timestamp},
                                                                     {"PASSWORD_CLAIM_SIGNATURE", claim.signature}}}};
        }
        verifyAtMostFiveChecks(parallel("RespondToAuthChallenge", bodies), QStringLiteral("NotAuthorizedException"),
                               QStringLiteral("Incorrect username or password."),
                               QStringLiteral("NotAuthorizedException"), QStringLiteral("Password attempts exceeded"));

        const AwsReply late = m_client->signIn(email, kPassword);
        QCOMPARE(late.message(), QStringLiteral("Password attempts exceeded"));
    }
};

QTEST_GUILESS_MAIN(LocalAttemptRacesTest)
#include "tst_local_attempt_races.moc"
