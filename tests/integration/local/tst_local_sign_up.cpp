// Sign-up, confirmation codes and password reset against a running korvel-local.
#include "cognito_test_client.h"
#include "local_deployment.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <memory>

namespace {

// Twelve characters with upper case, lower case and a digit, so it meets the policy tested in
// passwordPolicy() and never causes a refusal elsewhere.
const QString kPassword = QStringLiteral("Corr3ctHorse");

// Gives a six-digit code that is certain to be wrong: "123456" yields "654321", and any other
// code, such as "042917", yields "123456". A fixed wrong code would now and then be the real one.
QString otherCode(const QString &code)
{
    return code == QLatin1String("123456") ? QStringLiteral("654321") : QStringLiteral("123456");
}

} // namespace

// The tests share one deployment and read the codes it sends through latestCode(), which takes the
// address and the purpose of the code. Tests that change an account's state use an address of
// their own, since the three accounts from initTestCase must keep theirs. expiredCodeIsRefused()
// runs a separate deployment because it stops the server and edits its database.
class LocalSignUpTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalDeployment> m_local;
    // Refers to the deployment above, so it is declared second and destroyed first.
    std::unique_ptr<CognitoTestClient> m_client;
    // Numbers the addresses from freshEmail() and only goes up, so a run never reuses one.
    int m_counter = 0;

    // Only makes up an address. Nothing is registered until the test signs it up.
    QString freshEmail() { return QStringLiteral("reader%1@example.com").arg(++m_counter); }

    // Takes the code from the caller, unlike m_client->confirm(email), so a test can send a wrong,
    // used-up or old one.
    AwsReply confirmWith(const QString &email, const QString &code)
    {
        return m_client->idp(QStringLiteral("ConfirmSignUp"), {{QStringLiteral("Username"), email},
                                                               {QStringLiteral("ConfirmationCode"), code}});
    }

private slots:
    // Prepares the accounts the refusal rows rely on: "taken" for the duplicate sign-up,
    // "unconfirmed" and "confirmed" for the password reset rows. Later tests must not change the
    // state of the last two.
    void initTestCase()
    {
        m_local = std::make_unique<LocalDeployment>();
        QVERIFY2(m_local->start(), qPrintable(m_local->errorString()));
        m_client = std::make_unique<CognitoTestClient>(*m_local);
        QVERIFY(m_client->signUp(QStringLiteral("taken@example.com"), kPassword).ok());
        QVERIFY(m_client->signUp(QStringLiteral("unconfirmed@example.com"), kPassword).ok());
        bool ok = false;
        m_client->newUser(QStringLiteral("confirmed@example.com"), kPassword, &ok);
        QVERIFY(ok);
    }

    // Follows one sign-up from the reply through the delivered code to the confirmation.
    void signUpAnswersLikeCognito()
    {
        const AwsReply reply = m_client->signUp(QStringLiteral("jie@example.com"), kPassword);
        QVERIFY2(reply.ok(), qPrintable(reply.describe()));
        // Compared as a JSON value, so a missing field fails. Reading it with toBool() would turn
        // a missing field into false and pass.
        QCOMPARE(reply.body.value(QStringLiteral("UserConfirmed")), QJsonValue(false));
        // Accepts lower-case version 4 UUIDs only: the third group starts with 4, and the fourth
        // with 8, 9, a or b.
        static const QRegularExpression uuid(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QVERIFY(uuid.match(reply.body.value(QStringLiteral("UserSub")).toString()).hasMatch());
        const QJsonObject delivery = reply.body.value(QStringLiteral("CodeDeliveryDetails")).toObject();
        // Just the first letter of the name and of the domain is kept. "jie" has two more letters
        // but gets four asterisks, so the mask does not give away the length.
        QCOMPARE(delivery.value(QStringLiteral("Destination")).toString(), QStringLiteral("j****@e****"));
        QCOMPARE(delivery.value(QStringLiteral("DeliveryMedium")).toString(), QStringLiteral("EMAIL"));
        QCOMPARE(delivery.value(QStringLiteral("AttributeName")).toString(), QStringLiteral("email"));

        const QString code =
            m_local->latestCode(QStringLiteral("jie@example.com"), QStringLiteral("confirm_sign_up"));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{6}$")).match(code).hasMatch());
        // The code must also appear on the console, where someone running the server by hand can
        // read it.
        QVERIFY(m_local->consoleOutput().contains(code));
        QVERIFY(confirmWith(QStringLiteral("jie@example.com"), code).ok());
    }

    // Each row starts from a valid sign-up and changes it through "extra". An empty message means
    // that the text is not compared.
    void signUpRefusals_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        const QJsonObject none;
        // Wraps a single name and value in the UserAttributes list that SignUp takes.
        const auto attribute = [](const char *name, const char *value) {
            return QJsonObject{
                {QStringLiteral("UserAttributes"),
                 QJsonArray{QJsonObject{{QStringLiteral("Name"), name}, {QStringLiteral("Value"), value}}}}};
        };
        QTest::newRow("taken, other letter case") << "TAKEN@Example.com" << none << "UsernameExistsException"
                                                  << "An account with the given email already exists.";
        QTest::newRow("not an address") << "reader" << none << "InvalidParameterException"
                                        << "Username should be an email.";
        QTest::newRow("blank") << "   " << none << "InvalidParameterException"
                               << "";
        QTest::newRow("unknown app client")
            << "client@example.com" << QJsonObject{{QStringLiteral("ClientId"), "nosuchclient"}}
            << "ResourceNotFoundException"
            << "User pool client nosuchclient does not exist.";
        // Null is a marker for signUpRefusals(), which then removes the field; the server never
        // sees a null password.
        QTest::newRow("no password") << "nopassword@example.com"
                                     << QJsonObject{{QStringLiteral("Password"), QJsonValue::Null}}
                                     << "InvalidParameterException"
                                     << "";
        QTest::newRow("server-maintained attribute")
            << "storage@example.com" << attribute("custom:storage_used_bytes", "0")
            << "NotAuthorizedException"
            << "A client attempted to write unauthorized attribute";
        QTest::newRow("email_verified by the client")
            << "verified@example.com" << attribute("email_verified", "true") << "NotAuthorizedException"
            << "A client attempted to write unauthorized attribute";
        QTest::newRow("attribute outside the schema")
            << "colour@example.com" << attribute("favourite_colour", "green") << "InvalidParameterException"
            << "Attribute does not exist in the schema.";
        // The username already is the email address, so an email attribute may not name a
        // different one.
        QTest::newRow("another email attribute")
            << "one@example.com" << attribute("email", "two@example.com") << "InvalidParameterException"
            << "";
        // An object stands where the list belongs, so this is an error of JSON type, unlike the
        // bad attribute values above.
        QTest::newRow("attributes not a list")
            << "notalist@example.com"
            << QJsonObject{{QStringLiteral("UserAttributes"), QJsonObject{{"Name", "x"}}}}
            << "SerializationException"
            << "";
    }

    // The last check skips the taken address, because that account did get a code when
    // initTestCase signed it up.
    void signUpRefusals()
    {
        QFETCH(QString, username);
        QFETCH(QJsonObject, extra);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QJsonObject body{{QStringLiteral("Username"), username}, {QStringLiteral("Password"), kPassword}};
        // Adds or replaces fields of the valid body, or drops them when the value is null. The "no
        // password" row thus goes out with Username alone from this body.
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            if (it.value().isNull())
                body.remove(it.key());
            else
                body.insert(it.key(), it.value());
        }
        const AwsReply reply = m_client->idp(QStringLiteral("SignUp"), body);
        QCOMPARE(reply.status, 400);
        QCOMPARE(reply.code(), code);
        // The header carries the code with a colon after it, for example
        // "InvalidParameterException:".
        QCOMPARE(reply.errorTypeHeader, (code + u':').toLatin1());
        if (!message.isEmpty())
            QCOMPARE(reply.message(), message);
        // Refused before anything happened: no code went out for the refused address.
        if (username != QLatin1String("TAKEN@Example.com"))
            QVERIFY(m_local->latestCode(username, QStringLiteral("confirm_sign_up")).isEmpty());
    }

    // The first four passwords break one rule each, so the single reason in the message is
    // predictable. An empty code marks a password that must be accepted.
    void passwordPolicy_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        const QString prefix = QStringLiteral("Password did not conform with policy: ");
        // Seven characters are refused here and eight are accepted in "eight, all kinds", which
        // pins the minimum at eight.
        QTest::newRow("seven characters")
            << "Abcdef1"
            << "InvalidPasswordException" << prefix + "Password not long enough";
        QTest::newRow("no upper case")
            << "abcdefg1"
            << "InvalidPasswordException" << prefix + "Password must have uppercase characters";
        QTest::newRow("no lower case")
            << "ABCDEFG1"
            << "InvalidPasswordException" << prefix + "Password must have lowercase characters";
        QTest::newRow("no digit") << "Abcdefgh"
                                  << "InvalidPasswordException"
                                  << prefix + "Password must have numeric characters";
        // Long enough and with all required kinds of character, so the space alone is at fault. It
        // counts as an invalid parameter, not as a policy failure.
        QTest::newRow("white space") << "Abcd efg1"
                                     << "InvalidParameterException"
                                     << "";
        // 3 + 254 = 257 characters, one more than Cognito's maximum of 256.
        QTest::newRow("257 characters") << "Aa1" + QString(254, u'x') << "InvalidParameterException"
                                        << "";
        QTest::newRow("eight, all kinds") << "Abcdefg1"
                                          << ""
                                          << "";
        // Eight characters but eleven bytes in UTF-8, as ü, ß and Ö take two each. The sign-in
        // that follows works only if both sides hash the same bytes.
        QTest::newRow("non-ASCII letters") << "Grüße1Öl"
                                           << ""
                                           << "";
    }

    // A refused password needs no account; an accepted one is taken on to a real sign-in.
    void passwordPolicy()
    {
        QFETCH(QString, password);
        QFETCH(QString, code);
        QFETCH(QString, message);
        const QString email = freshEmail();
        const AwsReply reply = m_client->signUp(email, password);
        if (code.isEmpty()) {
            QVERIFY2(reply.ok(), qPrintable(reply.describe()));
            // Needed before the sign-in, which would otherwise be refused with
            // UserNotConfirmedException.
            QVERIFY(m_client->confirm(email).ok());
            QVERIFY(m_client->signIn(email, password).ok()); // the verifier matches the password
            return;
        }
        QCOMPARE(reply.code(), code);
        if (!message.isEmpty())
            QCOMPARE(reply.message(), message);
    }

    // Takes one account through wrong code, resend, confirmation and a second confirmation. The
    // steps build on each other, so their order matters.
    void confirmationCodes()
    {
        const QString email = freshEmail();
        QVERIFY(m_client->signUp(email, kPassword).ok());
        const QString first = m_local->latestCode(email, QStringLiteral("confirm_sign_up"));

        // A single wrong code must not spoil the account: it can still be resent a code and
        // confirmed below.
        AwsReply reply = confirmWith(email, otherCode(first));
        QCOMPARE(reply.code(), QStringLiteral("CodeMismatchException"));
        QCOMPARE(reply.message(), QStringLiteral("Invalid verification code provided, please try again."));

        reply =
            m_client->idp(QStringLiteral("ResendConfirmationCode"), {{QStringLiteral("Username"), email}});
        QVERIFY2(reply.ok(), qPrintable(reply.describe()));
        QVERIFY(reply.body.value(QStringLiteral("CodeDeliveryDetails")).isObject());
        // Neither the failed attempt nor the resend may confirm the account by accident.
        QVERIFY(m_client->signIn(email, kPassword).code() == QLatin1String("UserNotConfirmedException"));

        QVERIFY(m_client->confirm(email).ok());
        SessionTokens tokens;
        QVERIFY(m_client->signIn(email, kPassword, &tokens).ok());
        // Confirming the code proves the address, so the first ID token already has the claim, as
        // a JSON boolean.
        QCOMPARE(jwtClaims(tokens.idToken).value(QStringLiteral("email_verified")), QJsonValue(true));

        // A repeated confirmation is an error and not a silent success; the message names the
        // current status.
        reply = m_client->confirm(email);
        QCOMPARE(reply.code(), QStringLiteral("NotAuthorizedException"));
        QCOMPARE(reply.message(), QStringLiteral("User cannot be confirmed. Current status is CONFIRMED"));
        reply =
            m_client->idp(QStringLiteral("ResendConfirmationCode"), {{QStringLiteral("Username"), email}});
        QCOMPARE(reply.code(), QStringLiteral("InvalidParameterException"));

        // For an unknown address both calls say so, whatever the code is.
        reply = confirmWith(QStringLiteral("nobody@example.com"), QStringLiteral("123456"));
        QCOMPARE(reply.code(), QStringLiteral("UserNotFoundException"));
        reply = m_client->idp(QStringLiteral("ResendConfirmationCode"),
                              {{QStringLiteral("Username"), QStringLiteral("nobody@example.com")}});
        QCOMPARE(reply.code(), QStringLiteral("UserNotFoundException"));
    }

    // Wrong codes are counted, so a six-digit code cannot be found by trying them all.
    void codeAttemptsAreLimited()
    {
        const QString email = freshEmail();
        QVERIFY(m_client->signUp(email, kPassword).ok());
        const QString code = m_local->latestCode(email, QStringLiteral("confirm_sign_up"));
        for (int attempt = 0; attempt < 5; ++attempt)
            QCOMPARE(confirmWith(email, otherCode(code)).code(), QStringLiteral("CodeMismatchException"));
        // After five mismatches even the right code is refused, with a code of its own that tells
        // the limit from a mismatch.
        const AwsReply reply = confirmWith(email, code);
        QCOMPARE(reply.code(), QStringLiteral("LimitExceededException"));
        QCOMPARE(reply.message(), QStringLiteral("Attempt limit exceeded, please try after some time."));
        // Shows that the refused sixth attempt did not confirm the account behind the error.
        QCOMPARE(m_client->signIn(email, kPassword).code(), QStringLiteral("UserNotConfirmedException"));
    }

    // Instead of waiting for a code to run out, stops the server, ages the code in its database
    // and starts it again on the same directory.
    void expiredCodeIsRefused()
    {
        // Declared before the deployment, so it is deleted after it. Passing its path keeps the
        // accounts across stop() and the second start().
        QTemporaryDir dir;
        LocalDeployment local({}, dir.path());
        QVERIFY2(local.start(), qPrintable(local.errorString()));
        const QString email = QStringLiteral("late@example.com");
        QVERIFY(CognitoTestClient(local).signUp(email, kPassword).ok());
        const QString code = local.latestCode(email, QStringLiteral("confirm_sign_up"));
        // The edit below is made while the server is down, so the two never write to the file at
        // the same time.
        QVERIFY(local.stop());
        {
            // A day passes: move the code's expiry into the past.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("edit"));
            db.setDatabaseName(dir.filePath(QStringLiteral("korvel-local.sqlite")));
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("UPDATE user_codes SET expires_at = 1")));
            // One sign-up means one code. Another count would show that the edit missed its
            // target, before the later checks fail for a less obvious reason.
            QCOMPARE(query.numRowsAffected(), 1);
            db.close();
        }
        // Qt wants no QSqlDatabase or QSqlQuery on a connection left when it is removed. The inner
        // block ends both first.
        QSqlDatabase::removeDatabase(QStringLiteral("edit"));
        QVERIFY2(local.start(), qPrintable(local.errorString()));
        CognitoTestClient client(local);
        const AwsReply reply =
            client.idp(QStringLiteral("ConfirmSignUp"),
                       {{QStringLiteral("Username"), email}, {QStringLiteral("ConfirmationCode"), code}});
        QCOMPARE(reply.code(), QStringLiteral("ExpiredCodeException"));
        QCOMPARE(reply.message(), QStringLiteral("Invalid code provided, please request a code again."));
        // Expiry is not final for the account: a resend gives a new code, and that one confirms
        // it.
        QVERIFY(
            client.idp(QStringLiteral("ResendConfirmationCode"), {{QStringLiteral("Username"), email}}).ok());
        QVERIFY(client.confirm(email).ok());
    }

    // Needs a confirmed user, since ForgotPassword refuses an unconfirmed one.
    void forgotPassword()
    {
        const QString email = freshEmail();
        bool ok = false;
        m_client->newUser(email, kPassword, &ok);
        QVERIFY(ok);
        AwsReply reply =
            m_client->idp(QStringLiteral("ForgotPassword"), {{QStringLiteral("Username"), email}});
        QVERIFY2(reply.ok(), qPrintable(reply.describe()));
        QVERIFY(reply.body.value(QStringLiteral("CodeDeliveryDetails")).isObject());
        const QString code = m_local->latestCode(email, QStringLiteral("forgot_password"));
        QVERIFY(!code.isEmpty());
        const QString newPassword = QStringLiteral("N3wPassword");
        // Fixes the user, so the calls below differ only in code and password.
        const auto reset = [&](const QString &withCode, const QString &password) {
            return m_client->idp(QStringLiteral("ConfirmForgotPassword"),
                                 {{QStringLiteral("Username"), email},
                                  {QStringLiteral("ConfirmationCode"), withCode},
                                  {QStringLiteral("Password"), password}});
        };
        // Right code, weak password. The refusal must not use up the code, and neither may the
        // mismatch on the next line, because the same code has to work in the third call.
        QCOMPARE(reset(code, QStringLiteral("weak")).code(), QStringLiteral("InvalidPasswordException"));
        QCOMPARE(reset(otherCode(code), newPassword).code(), QStringLiteral("CodeMismatchException"));
        reply = reset(code, newPassword);
        QVERIFY2(reply.ok(), qPrintable(reply.describe()));
        // The reset replaces the old password, so both sides are checked: the old one fails and
        // the new one works.
        QCOMPARE(m_client->signIn(email, kPassword).code(), QStringLiteral("NotAuthorizedException"));
        QVERIFY(m_client->signIn(email, newPassword).ok());
        // A code works once. "Th1rdPassword" meets the policy, so the used code is the reason, and
        // it is reported as expired, not as a mismatch.
        QCOMPARE(reset(code, QStringLiteral("Th1rdPassword")).code(), QStringLiteral("ExpiredCodeException"));
    }

    // Covers both halves of the reset, asking for a code and redeeming one, for accounts that
    // cannot go through with it.
    void resetRefusals_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("code");
        QTest::newRow("forgot, unknown user") << "ForgotPassword"
                                              << "nobody@example.com"
                                              << "UserNotFoundException";
        QTest::newRow("forgot, unconfirmed") << "ForgotPassword"
                                             << "unconfirmed@example.com"
                                             << "InvalidParameterException";
        QTest::newRow("reset, unknown user") << "ConfirmForgotPassword"
                                             << "nobody@example.com"
                                             << "UserNotFoundException";
        // With no code on record there is nothing to compare, so the answer is the same as for a
        // used code.
        QTest::newRow("reset, no code requested") << "ConfirmForgotPassword"
                                                  << "confirmed@example.com"
                                                  << "ExpiredCodeException";
    }

    // Sends the same three fields to both operations. ForgotPassword gets a code and a password it
    // has no use for, and its answer must not depend on them.
    void resetRefusals()
    {
        QFETCH(QString, operation);
        QFETCH(QString, username);
        QFETCH(QString, code);
        const AwsReply reply =
            m_client->idp(operation, {{QStringLiteral("Username"), username},
                                      {QStringLiteral("ConfirmationCode"), QStringLiteral("123456")},
                                      {QStringLiteral("Password"), QStringLiteral("N3wPassword")}});
        QCOMPARE(reply.status, 400);
        QCOMPARE(reply.code(), code);
        // A refused request may not send a reset code, not even to the accounts that exist.
        QVERIFY(m_local->latestCode(username, QStringLiteral("forgot_password")).isEmpty());
    }
};

// A QCoreApplication is enough, as the tests use no widgets or windows.
QTEST_GUILESS_MAIN(LocalSignUpTest)
#include "tst_local_sign_up.moc"
