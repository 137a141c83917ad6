// USER_SRP_AUTH sign-in against korvel-local: the password proof, the checks around it, and
// InitiateAuth's refusals.
#include "cognito_test_client.h"
#include "local_deployment.h"

#include <signing/srp.h>

#include <QJsonArray>
#include <QTest>

#include <memory>

namespace {
// Contains lower case, upper case and a digit. The refusal rows swap in "Wr0ngPassword" where the
// password itself is to be at fault.
const QString kPassword = QStringLiteral("Corr3ctHorse");
} // namespace

class LocalSignInTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalDeployment> m_local;
    // Built on *m_local, so it is declared after it: members are destroyed in reverse order and
    // the client goes first.
    std::unique_ptr<CognitoTestClient> m_client;
    // Never reset, so no two freshUser() calls in a run ask for the same address.
    int m_counter = 0;

    QString freshUser()
    {
        const QString email = QStringLiteral("user%1@example.com").arg(++m_counter);
        bool ok = false;
        m_client->newUser(email, kPassword, &ok);
        return ok ? email : QString();
    }

private slots:
    // Qt Test runs this once before the other slots, and a failure here keeps them from running.
    // The client needs a started deployment, so the order of start, client and accounts is fixed.
    void initTestCase()
    {
        m_local = std::make_unique<LocalDeployment>();
        QVERIFY2(m_local->start(), qPrintable(m_local->errorString()));
        m_client = std::make_unique<CognitoTestClient>(*m_local);
        bool ok = false;
        m_client->newUser(QStringLiteral("alice@example.com"), kPassword, &ok);
        QVERIFY(ok);
        // Signed up but not confirmed, and left that way: the two "unconfirmed" rows of
        // signInRefusals depend on it.
        QVERIFY(m_client->signUp(QStringLiteral("unconfirmed@example.com"), kPassword).ok());
    }

    // A row with an empty code expects the sign-in to succeed; the others name the exact error
    // code and message.
    void signInRefusals_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << "alice@example.com"
                                        << "Wr0ngPassword"
                                        << "NotAuthorizedException"
                                        << "Incorrect username or password.";
        QTest::newRow("name in other letter case") << "ALICE@example.com" << kPassword << ""
                                                   << "";
        QTest::newRow("unknown user") << "nobody@example.com" << kPassword << "UserNotFoundException"
                                      << "User does not exist.";
        QTest::newRow("unconfirmed, right password")
            << "unconfirmed@example.com" << kPassword << "UserNotConfirmedException"
            << "User is not confirmed.";
        // Together with the row above, this fixes the order of the checks: the password is judged
        // first, and the unconfirmed state is told only to someone who knows it.
        QTest::newRow("unconfirmed, wrong password") << "unconfirmed@example.com"
                                                     << "Wr0ngPassword"
                                                     << "NotAuthorizedException"
                                                     << "Incorrect username or password.";
    }

    // Goes through the client's complete sign-in, so a refusal may come from either of its steps;
    // the row does not say which.
    void signInRefusals()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, code);
        QFETCH(QString, message);
        SessionTokens tokens;
        const AwsReply reply = m_client->signIn(username, password, &tokens);
        // A successful row must also yield an access token that GetUser accepts, not just an OK
        // status.
        if (code.isEmpty()) {
            QVERIFY2(reply.ok(), qPrintable(reply.describe()));
            QVERIFY(m_client->getUser(tokens.accessToken).ok());
            return;
        }
        QCOMPARE(reply.status, 400);
        QCOMPARE(reply.code(), code);
        QCOMPARE(reply.message(), message);
    }

    // Whole request bodies for InitiateAuth, so that a row can leave out or mistype fields that a
    // normal sign-in fills in.
    void initiateAuthRefusals_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("code");
        // Builds a request that is right apart from SRP_A. The user exists and is confirmed, so a
        // refusal can be put down to the value of A.
        const auto srp = [](const QString &a) {
            return QJsonObject{{QStringLiteral("AuthFlow"), QStringLiteral("USER_SRP_AUTH")},
                               {QStringLiteral("AuthParameters"),
                                QJsonObject{{QStringLiteral("USERNAME"), QStringLiteral("alice@example.com")},
                                            {QStringLiteral("SRP_A"), a}}}};
        };
        // In SRP the server derives its secret from a power of A times other factors, modulo N.
        // With A = 0 that secret is 0 whatever the password is, so anyone could compute the proof;
        // A must be refused before a challenge goes out.
        QTest::newRow("A = 0") << srp(QStringLiteral("0")) << "InvalidParameterException";
        // N is 0 modulo N, so it has the same effect as the row above. A check that compares A
        // with zero without reducing it would miss this one.
        QTest::newRow("A = N") << srp(Srp::nHex()) << "InvalidParameterException";
        QTest::newRow("A not hex") << srp(QStringLiteral("xyz")) << "InvalidParameterException";
        QTest::newRow("no SRP_A") << QJsonObject{{"AuthFlow", "USER_SRP_AUTH"},
                                                 {"AuthParameters",
                                                  QJsonObject{{"USERNAME", "alice@example.com"}}}}
                                  << "InvalidParameterException";
        QTest::newRow("password flow")
            << QJsonObject{{"AuthFlow", "USER_PASSWORD_AUTH"}, {"AuthParameters", QJsonObject{}}}
            << "InvalidParameterException";
        QTest::newRow("no flow") << QJsonObject{{"AuthParameters", QJsonObject{}}}
                                 << "InvalidParameterException";
        // A value of the wrong JSON type is a different error from a missing or bad parameter,
        // which gives InvalidParameterException in the rows above.
        QTest::newRow("parameters not a map")
            << QJsonObject{{"AuthFlow", "USER_SRP_AUTH"}, {"AuthParameters", "x"}}
            << "SerializationException";
        QTest::newRow("refresh, no token")
            << QJsonObject{{"AuthFlow", "REFRESH_TOKEN_AUTH"}, {"AuthParameters", QJsonObject{}}}
            << "InvalidParameterException";
        // Here a token is present, so the answer moves from a parameter error to a failed
        // authorization. This row and the one above also use the two flow names, REFRESH_TOKEN and
        // REFRESH_TOKEN_AUTH.
        QTest::newRow("refresh, unknown token")
            << QJsonObject{{"AuthFlow", "REFRESH_TOKEN"},
                           {"AuthParameters", QJsonObject{{"REFRESH_TOKEN", "bm90LWEtdG9rZW4"}}}}
            << "NotAuthorizedException";
    }

    // Sends the row's body with idp() instead of signIn(), which takes just a name and a password
    // and could not express these requests.
    void initiateAuthRefusals()
    {
        QFETCH(QJsonObject, body);
        QFETCH(QString, code);
        const AwsReply reply = m_client->idp(QStringLiteral("InitiateAuth"), body);
        QCOMPARE(reply.status, 400);
        QCOMPARE(reply.code(), code);
    }

    // Each row answers a fresh challenge for a fresh user with one thing wrong.
    void passwordClaimChecks_data()
    {
        // The word picks the one change passwordClaimChecks() makes to a correct answer. It must
        // match a string compared there, or the answer goes out unchanged and is accepted.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("code");
        // The control row: with nothing changed the answer is accepted, which shows that the other
        // rows fail because of their fault and not because of the way the answer is built.
        QTest::newRow("none") << ""
                              << "";
        QTest::newRow("claim time 10 minutes old") << "stale"
                                                   << "NotAuthorizedException";
        QTest::newRow("claim time 10 minutes ahead") << "future"
                                                     << "NotAuthorizedException";
        QTest::newRow("signed for another secret block") << "other block"
                                                         << "NotAuthorizedException";
        QTest::newRow("made-up secret block") << "made-up block"
                                              << "NotAuthorizedException";
        QTest::newRow("USERNAME not USER_ID_FOR_SRP") << "username"
                                                      << "NotAuthorizedException";
        QTest::newRow("signature not Base64") << "garbage"
                                              << "NotAuthorizedException";
        QTest::newRow("timestamp unreadable") << "timestamp"
                                              << "InvalidParameterException";
        QTest::newRow("no signature") << "missing"
                                      << "InvalidParameterException";
    }

    // Does by hand what signIn() does in one call: InitiateAuth, compute the claim,
    // RespondToAuthChallenge. That leaves room to spoil one part in between. Faults applied before
    // the claim is computed are signed along with it; those applied afterwards no longer match the
    // signature.
    void passwordClaimChecks()
    {
        QFETCH(QString, fault);
        QFETCH(QString, code);
        const QString email = freshUser();
        QVERIFY(!email.isEmpty());
        // The same object must supply A and later compute the claim, since the proof depends on
        // the private value behind the A that was sent.
        const SrpClient srp(m_client->poolName());
        const auto initiate = [&] {
            return m_client->idp(QStringLiteral("InitiateAuth"),
                                 {{QStringLiteral("AuthFlow"), QStringLiteral("USER_SRP_AUTH")},
                                  {QStringLiteral("AuthParameters"),
                                   QJsonObject{{QStringLiteral("USERNAME"), email},
                                               {QStringLiteral("SRP_A"), srp.publicAHex()}}}});
        };
        const AwsReply start = initiate();
        QVERIFY2(start.ok(), qPrintable(start.describe()));
        const QJsonObject challenge = start.body.value(QStringLiteral("ChallengeParameters")).toObject();
        QCOMPARE(challenge.value(QStringLiteral("USER_ID_FOR_SRP")).toString(), email);
        QString block = challenge.value(QStringLiteral("SECRET_BLOCK")).toString();
        // The shift comes before passwordClaim(), so the signature covers the shifted time and is
        // correct for it. Only the age of the claim, 600 seconds either way, is left to refuse.
        QDateTime at = QDateTime::currentDateTimeUtc();
        if (fault == QLatin1String("stale"))
            at = at.addSecs(-600);
        if (fault == QLatin1String("future"))
            at = at.addSecs(600);
        const auto claim =
            srp.passwordClaim(email, kPassword, challenge.value(QStringLiteral("SALT")).toString(),
                              challenge.value(QStringLiteral("SRP_B")).toString(), block, at);
        QJsonObject responses{{QStringLiteral("USERNAME"), email},
                              {QStringLiteral("PASSWORD_CLAIM_SECRET_BLOCK"), block},
                              {QStringLiteral("TIMESTAMP"), claim.timestamp},
                              {QStringLiteral("PASSWORD_CLAIM_SIGNATURE"), claim.signature}};
        // The second block is genuine and belongs to the same user, but the signature was made
        // over the first one.
        if (fault == QLatin1String("other block")) {
            const AwsReply second = initiate();
            responses[QStringLiteral("PASSWORD_CLAIM_SECRET_BLOCK")] =
                second.body[QStringLiteral("ChallengeParameters")][QStringLiteral("SECRET_BLOCK")];
        }
        // 48 bytes encode to exactly 64 Base64 characters without padding, so the block is well
        // formed and has to be refused for its content.
        if (fault == QLatin1String("made-up block"))
            responses[QStringLiteral("PASSWORD_CLAIM_SECRET_BLOCK")] =
                QString::fromLatin1(QByteArray(48, 'k').toBase64());
        // alice is a real, confirmed user, so the refusal comes from the mismatch with the
        // challenge, which was issued for another name.
        if (fault == QLatin1String("username"))
            responses[QStringLiteral("USERNAME")] = QStringLiteral("alice@example.com");
        if (fault == QLatin1String("garbage"))
            responses[QStringLiteral("PASSWORD_CLAIM_SIGNATURE")] = QStringLiteral("%%%not base64%%%");
        // The signature no longer fits this timestamp either, yet the expected code is the one for
        // a bad parameter: the format is checked ahead of the proof.
        if (fault == QLatin1String("timestamp"))
            responses[QStringLiteral("TIMESTAMP")] = QStringLiteral("yesterday");
        if (fault == QLatin1String("missing"))
            responses.remove(QStringLiteral("PASSWORD_CLAIM_SIGNATURE"));
        // Built once after the faults are in, so the control row can send exactly the same answer
        // twice.
        const QJsonObject body{{QStringLiteral("ChallengeName"), QStringLiteral("PASSWORD_VERIFIER")},
                               {QStringLiteral("ChallengeResponses"), responses}};
        const AwsReply reply = m_client->idp(QStringLiteral("RespondToAuthChallenge"), body);
        if (code.isEmpty()) {
            QVERIFY2(reply.ok(), qPrintable(reply.describe()));
            // The secret block is good for one answer only.
            QCOMPARE(m_client->idp(QStringLiteral("RespondToAuthChallenge"), body).code(),
                     QStringLiteral("NotAuthorizedException"));
            return;
        }
        QCOMPARE(reply.code(), code);
        // Five different faults share one message, the same as for a wrong password, so the reply
        // does not tell which check failed.
        if (code == QLatin1String("NotAuthorizedException"))
            QCOMPARE(reply.message(), QStringLiteral("Incorrect username or password."));
    }

    // Uses a fresh user because the account stays locked afterwards.
    void repeatedWrongPasswordsLockTheAccount()
    {
        const QString email = freshUser();
        QVERIFY(!email.isEmpty());
        // Attempts 0 to 4 must each still get the ordinary refusal, so the lock may not show
        // before the fifth failure is answered.
        for (int attempt = 0; attempt < 5; ++attempt)
            QCOMPARE(m_client->signIn(email, QStringLiteral("Wr0ngPassword")).message(),
                     QStringLiteral("Incorrect username or password."));
        // The sixth attempt has the right password and is refused all the same. The message is
        // what tells the lock from a wrong password, as the code is the same for both.
        const AwsReply reply = m_client->signIn(email, kPassword);
        QCOMPARE(reply.code(), QStringLiteral("NotAuthorizedException"));
        QCOMPARE(reply.message(), QStringLiteral("Password attempts exceeded"));
        QVERIFY(m_client->signIn(QStringLiteral("alice@example.com"), kPassword).ok()); // others unaffected
    }
};

// Runs the class under a QCoreApplication, so no display is needed. The .moc include has to follow
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(LocalSignInTest)
#include "tst_local_sign_in.moc"
