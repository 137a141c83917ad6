// The tokens korvel-local issues and what it does with them: claims, forged and expired
// tokens, refresh, GetUser, UpdateUserAttributes and GlobalSignOut.
#include "cognito_test_client.h"
#include "local_deployment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <memory>

namespace {

// Shared by all accounts here, including the one in the second deployment.
const QString kPassword = QStringLiteral("Corr3ctHorse");

// The encoding JWT parts use: "-" and "_" in place of "+" and "/", and no "=" at the end. One byte
// becomes two characters instead of four.
QByteArray b64url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

// Most of the tests work on tokens from one shared deployment. m_alice stays signed in for the
// whole run: the forgery and refusal tests check that she is unaffected, while tests that change
// attributes or sign out use freshUser(). The expiry test starts a deployment with a short token
// lifetime, so the shared tokens keep their normal one.
class LocalTokensTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalDeployment> m_local;
    // Uses *m_local, hence the order of declaration: it is destroyed before the deployment.
    std::unique_ptr<CognitoTestClient> m_client;
    // Filled by initTestCase and read by later tests and data functions. Nothing may sign her out
    // or change her attributes.
    SessionTokens m_alice;
    QString m_foreignAccessToken; // from another deployment, signed with another key
    int m_counter = 0;

    // Fills *tokens from newUser() in either case and returns a null string on failure, so callers
    // check the returned address before they use the tokens.
    QString freshUser(SessionTokens *tokens)
    {
        const QString email = QStringLiteral("user%1@example.com").arg(++m_counter);
        bool ok = false;
        *tokens = m_client->newUser(email, kPassword, &ok);
        return ok ? email : QString();
    }

    AwsReply getUser(const QString &accessToken) { return m_client->getUser(accessToken); }

    // Sends one attribute per call, so a refusal can only concern that attribute.
    AwsReply update(const QString &accessToken, const QString &name, const QJsonValue &value)
    {
        return m_client->idp(
            QStringLiteral("UpdateUserAttributes"),
            {{QStringLiteral("AccessToken"), accessToken},
             {QStringLiteral("UserAttributes"),
              QJsonArray{QJsonObject{{QStringLiteral("Name"), name}, {QStringLiteral("Value"), value}}}}});
    }

private slots:
    // Also fetches a token from a second deployment, for the row of forgedAccessTokens_data() that
    // needs a real token signed with a foreign key.
    void initTestCase()
    {
        m_local = std::make_unique<LocalDeployment>();
        QVERIFY2(m_local->start(), qPrintable(m_local->errorString()));
        m_client = std::make_unique<CognitoTestClient>(*m_local);
        bool ok = false;
        m_alice = m_client->newUser(QStringLiteral("alice@example.com"), kPassword, &ok);
        QVERIFY(ok);

        LocalDeployment other;
        QVERIFY2(other.start(), qPrintable(other.errorString()));
        CognitoTestClient otherClient(other);
        m_foreignAccessToken =
            otherClient.newUser(QStringLiteral("alice@example.com"), kPassword, &ok).accessToken;
        QVERIFY(ok);
    }

    // Compares both tokens of one sign-in with each other and with GetUser, which has to report
    // the same user.
    void signInIssuesCognitoTokens()
    {
        // The login provider name has no scheme, while the "iss" claim is a complete URL.
        const QString issuer = QStringLiteral("https://") + m_client->loginProvider();
        const QJsonObject id = jwtClaims(m_alice.idToken);
        const QJsonObject access = jwtClaims(m_alice.accessToken);
        for (const QString &token : {m_alice.idToken, m_alice.accessToken}) {
            QCOMPARE(jwtHeader(token).value(QStringLiteral("alg")).toString(), QStringLiteral("RS256"));
            QVERIFY(!jwtHeader(token).value(QStringLiteral("kid")).toString().isEmpty());
        }
        QCOMPARE(id.value(QStringLiteral("token_use")).toString(), QStringLiteral("id"));
        // The ID token names the app client in "aud". The access token has it in "client_id" and
        // must have no "aud" at all, as checked below.
        QCOMPARE(id.value(QStringLiteral("aud")).toString(), m_client->clientId());
        QCOMPARE(id.value(QStringLiteral("iss")).toString(), issuer);
        QCOMPARE(id.value(QStringLiteral("cognito:username")).toString(),
                 QStringLiteral("alice@example.com"));
        QCOMPARE(id.value(QStringLiteral("email")).toString(), QStringLiteral("alice@example.com"));
        QCOMPARE(id.value(QStringLiteral("email_verified")), QJsonValue(true));
        QCOMPARE(id.value(QStringLiteral("preferred_username")).toString(), QStringLiteral("reader"));
        // The difference between the two claims is the lifetime, one hour by default, and does not
        // depend on the clock of the test.
        QCOMPARE(id.value(QStringLiteral("exp")).toInteger() - id.value(QStringLiteral("iat")).toInteger(),
                 3600);
        // Leaves two minutes for slow runs, yet catches an "iat" in milliseconds or in local time.
        QVERIFY(qAbs(id.value(QStringLiteral("iat")).toInteger() - QDateTime::currentSecsSinceEpoch()) < 120);

        QCOMPARE(access.value(QStringLiteral("token_use")).toString(), QStringLiteral("access"));
        QCOMPARE(access.value(QStringLiteral("client_id")).toString(), m_client->clientId());
        QVERIFY(!access.contains(QStringLiteral("aud")));
        QCOMPARE(access.value(QStringLiteral("iss")).toString(), issuer);
        QCOMPARE(access.value(QStringLiteral("username")).toString(), QStringLiteral("alice@example.com"));
        QCOMPARE(access.value(QStringLiteral("scope")).toString(),
                 QStringLiteral("aws.cognito.signin.user.admin"));
        // These claims tie the two tokens to one user and one sign-in.
        for (const char *shared : {"sub", "auth_time", "origin_jti"})
            QCOMPARE(access.value(QLatin1String(shared)), id.value(QLatin1String(shared)));
        // "jti" identifies a single token, so it must differ even between tokens issued together.
        QVERIFY(access.value(QStringLiteral("jti")) != id.value(QStringLiteral("jti")));
        QVERIFY(!m_alice.refreshToken.isEmpty());

        const AwsReply user = getUser(m_alice.accessToken);
        QVERIFY2(user.ok(), qPrintable(user.describe()));
        QCOMPARE(user.body.value(QStringLiteral("Username")).toString(), QStringLiteral("alice@example.com"));
        QCOMPARE(userAttribute(user, QStringLiteral("sub")), id.value(QStringLiteral("sub")).toString());
        QCOMPARE(userAttribute(user, QStringLiteral("email")), QStringLiteral("alice@example.com"));
        // GetUser gives attribute values as strings, so this is "true" here but a boolean in the
        // ID token.
        QCOMPARE(userAttribute(user, QStringLiteral("email_verified")), QStringLiteral("true"));
        QCOMPARE(userAttribute(user, QStringLiteral("preferred_username")), QStringLiteral("reader"));
    }

    // Qt Test calls this after initTestCase, so alice's token is there to be taken apart. Each row
    // spoils or replaces it in one way.
    void forgedAccessTokens_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        const QString invalid = QStringLiteral("Invalid Access Token");
        // Header, claims and signature, in that order, still in base64url.
        const QList<QByteArray> parts = m_alice.accessToken.toLatin1().split('.');
        QByteArray signature = parts[2];
        // The change is made in the middle because the last character may hold unused bits. A
        // 256-byte signature takes 342 characters, or 2052 bits for 2048, so altering the last one
        // could decode to the same bytes.
        const qsizetype middle = signature.size() / 2;
        // Picks "B" if the character is already "A", so the signature does change.
        signature[middle] = signature[middle] == 'A' ? 'B' : 'A';
        // Valid claims with another user's id, joined to the original signature, which covers the
        // old claims.
        QJsonObject claims = jwtClaims(m_alice.accessToken);
        claims[QStringLiteral("sub")] = QStringLiteral("00000000-0000-4000-8000-000000000000");
        const QByteArray otherClaims = b64url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
        const QByteArray noneHeader = b64url(R"({"alg":"none","typ":"JWT"})");

        QTest::newRow("signature changed") << QString::fromLatin1(parts[0] + '.' + parts[1] + '.' + signature)
                                           << "NotAuthorizedException" << invalid;
        QTest::newRow("claims changed") << QString::fromLatin1(parts[0] + '.' + otherClaims + '.' + parts[2])
                                        << "NotAuthorizedException" << invalid;
        // Ends with a dot and an empty signature, so the token still has three parts and must be
        // refused for its algorithm.
        QTest::newRow("alg none") << QString::fromLatin1(noneHeader + '.' + parts[1] + '.')
                                  << "NotAuthorizedException" << invalid;
        QTest::newRow("another deployment's key")
            << m_foreignAccessToken << "NotAuthorizedException" << invalid;
        // This token is genuine and signed by the same deployment. It differs in purpose: its
        // "token_use" is "id", not "access".
        QTest::newRow("ID token") << m_alice.idToken << "NotAuthorizedException" << invalid;
        QTest::newRow("not a JWT") << "abc.def"
                                   << "NotAuthorizedException" << invalid;
        // A space cannot occur in a token, so the parameter is refused for its form. "abc.def"
        // above passes that check and fails as a token.
        QTest::newRow("outside the token alphabet") << "abc def"
                                                    << "InvalidParameterException"
                                                    << "";
    }

    // Tries each token on an operation that reads and on one that ends sessions, as both must
    // check it equally.
    void forgedAccessTokens()
    {
        QFETCH(QString, token);
        QFETCH(QString, code);
        QFETCH(QString, message);
        for (const QString &operation : {QStringLiteral("GetUser"), QStringLiteral("GlobalSignOut")}) {
            const AwsReply reply = m_client->idp(operation, {{QStringLiteral("AccessToken"), token}});
            QCOMPARE(reply.code(), code);
            if (!message.isEmpty())
                QCOMPARE(reply.message(), message);
        }
        QVERIFY(getUser(m_alice.accessToken).ok()); // nobody was signed out
    }

    // Checks a change in both places where it shows: GetUser at once, and the ID token after a
    // refresh.
    void updateUserAttributes()
    {
        SessionTokens tokens;
        QVERIFY(!freshUser(&tokens).isEmpty());
        // JSON kept as plain text. It must come back character for character, quotes and braces
        // included, both from GetUser and from inside a JWT.
        const QString grant = QStringLiteral(R"({"access_token":"secret_x","bot_id":"b","owner":{}})");
        QVERIFY(update(tokens.accessToken, QStringLiteral("custom:notion_auth"), grant).ok());
        QVERIFY(
            update(tokens.accessToken, QStringLiteral("preferred_username"), QStringLiteral("Renamed")).ok());
        AwsReply user = getUser(tokens.accessToken);
        QCOMPARE(userAttribute(user, QStringLiteral("custom:notion_auth")), grant);
        QCOMPARE(userAttribute(user, QStringLiteral("preferred_username")), QStringLiteral("Renamed"));

        // A token already issued keeps its old claims, so a new one is needed to see the update.
        const AwsReply refreshed = m_client->refresh(tokens.refreshToken);
        QVERIFY2(refreshed.ok(), qPrintable(refreshed.describe()));
        const QJsonObject id = jwtClaims(
            refreshed.body[QStringLiteral("AuthenticationResult")][QStringLiteral("IdToken")].toString());
        QCOMPARE(id.value(QStringLiteral("custom:notion_auth")).toString(), grant);
        QCOMPARE(id.value(QStringLiteral("preferred_username")).toString(), QStringLiteral("Renamed"));

        // An empty value removes the attribute; it is not stored as an empty string.
        QVERIFY(update(tokens.accessToken, QStringLiteral("custom:notion_auth"), QString()).ok());
        // Starts as true, so the check below fails unless userAttribute() clears it.
        bool present = true;
        userAttribute(getUser(tokens.accessToken), QStringLiteral("custom:notion_auth"), &present);
        QVERIFY(!present);
    }

    // NotAuthorizedException stands for attributes the server maintains itself,
    // InvalidParameterException for names and values it does not take.
    void attributeRefusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("code");
        QTest::newRow("storage used") << "custom:storage_used_bytes"
                                      << "0"
                                      << "NotAuthorizedException";
        QTest::newRow("sub") << "sub"
                             << "00000000-0000-4000-8000-000000000000"
                             << "NotAuthorizedException";
        QTest::newRow("email_verified") << "email_verified"
                                        << "false"
                                        << "NotAuthorizedException";
        QTest::newRow("another address") << "email"
                                         << "mallory@example.com"
                                         << "InvalidParameterException";
        QTest::newRow("outside the schema") << "shoe_size"
                                            << "44"
                                            << "InvalidParameterException";
        // 7 + 30 = 37 characters with the prefix.
        QTest::newRow("name too long") << "custom:" + QString(30, u'n') << "x"
                                       << "InvalidParameterException";
        // One character over 2048, the longest value Cognito allows.
        QTest::newRow("value too long")
            << "custom:notion_auth" << QString(2049, u'v') << "InvalidParameterException";
        // The quote would end a string in an SQL statement built by joining text. It has to be
        // refused as a bad name, with the users still readable afterwards.
        QTest::newRow("SQL in the name") << "custom:x'); DROP TABLE users;--"
                                         << "v"
                                         << "InvalidParameterException";
    }

    // Compares the whole GetUser reply before and after, so a change to another attribute would
    // show as well.
    void attributeRefusals()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, code);
        const AwsReply before = getUser(m_alice.accessToken);
        const AwsReply reply = update(m_alice.accessToken, name, value);
        QCOMPARE(reply.status, 400);
        QCOMPARE(reply.code(), code);
        const AwsReply after = getUser(m_alice.accessToken);
        QVERIFY2(after.ok(), qPrintable(after.describe()));
        QCOMPARE(after.body, before.body);
    }

    // Signs out with the first session's token and expects the second session to end too.
    void globalSignOutRevokesEverySession()
    {
        SessionTokens first;
        const QString email = freshUser(&first);
        QVERIFY(!email.isEmpty());
        SessionTokens second;
        QVERIFY(m_client->signIn(email, kPassword, &second).ok());
        QVERIFY(
            m_client
                ->idp(QStringLiteral("GlobalSignOut"), {{QStringLiteral("AccessToken"), first.accessToken}})
                .ok());
        // The messages matter here: "revoked" has to be told apart from the "Invalid" and
        // "expired" answers that share the same code.
        for (const SessionTokens &session : {first, second}) {
            AwsReply reply = getUser(session.accessToken);
            QCOMPARE(reply.code(), QStringLiteral("NotAuthorizedException"));
            QCOMPARE(reply.message(), QStringLiteral("Access Token has been revoked"));
            reply = m_client->refresh(session.refreshToken);
            QCOMPARE(reply.code(), QStringLiteral("NotAuthorizedException"));
            QCOMPARE(reply.message(), QStringLiteral("Refresh Token has been revoked"));
        }
        // A revoked token cannot be used to sign out again either.
        QCOMPARE(
            m_client
                ->idp(QStringLiteral("GlobalSignOut"), {{QStringLiteral("AccessToken"), first.accessToken}})
                .code(),
            QStringLiteral("NotAuthorizedException"));
        QVERIFY(getUser(m_alice.accessToken).ok()); // another user's session lives on
        // Signing out ends sessions but does not block the account. This sign-in can fall in the
        // same second as the sign-out, so it must not be mistaken for an earlier session.
        SessionTokens third;
        QVERIFY(m_client->signIn(email, kPassword, &third).ok());
        QVERIFY(getUser(third.accessToken).ok());
    }

    // Runs its own deployment with tokens that live 8 seconds, then waits for them to run out.
    void expiredTokensAndRefresh()
    {
        // Long enough that each step below fits in it on a loaded machine (ctest -j2).
        LocalDeployment local({QStringLiteral("--token-lifetime"), QStringLiteral("8")});
        QVERIFY2(local.start(), qPrintable(local.errorString()));
        CognitoTestClient client(local);
        QVERIFY(client.signUp(QStringLiteral("brief@example.com"), kPassword).ok());
        QVERIFY(client.confirm(QStringLiteral("brief@example.com")).ok());
        SessionTokens tokens;
        const AwsReply signedIn = client.signIn(QStringLiteral("brief@example.com"), kPassword, &tokens);
        // The lifetime reported to the client must agree with the claims in the token, which are
        // checked next.
        QCOMPARE(signedIn.body[QStringLiteral("AuthenticationResult")][QStringLiteral("ExpiresIn")].toInt(),
                 8);
        const QJsonObject id = jwtClaims(tokens.idToken);
        const qint64 exp = id.value(QStringLiteral("exp")).toInteger();
        QCOMPARE(exp - id.value(QStringLiteral("iat")).toInteger(), 8);
        // Waits until the clock is a full second past "exp", so rounding at the boundary plays no
        // part. It gives up after 200 × 100 ms = 20 seconds, well above the 8 needed.
        for (int i = 0; i < 200 && QDateTime::currentSecsSinceEpoch() < exp + 1; ++i)
            QTest::qWait(100);

        AwsReply reply =
            client.idp(QStringLiteral("GetUser"), {{QStringLiteral("AccessToken"), tokens.accessToken}});
        QCOMPARE(reply.code(), QStringLiteral("NotAuthorizedException"));
        QCOMPARE(reply.message(), QStringLiteral("Access Token has expired"));
        // The identity pool must notice the expired ID token by itself, as no user pool call is
        // involved here.
        reply = client.identity(
            QStringLiteral("GetId"),
            {{QStringLiteral("IdentityPoolId"), client.identityPoolId()},
             {QStringLiteral("Logins"), QJsonObject{{client.loginProvider(), tokens.idToken}}}});
        QCOMPARE(reply.code(), QStringLiteral("NotAuthorizedException"));
        // Only the fixed beginning is compared, since more text may follow the colon.
        QVERIFY(reply.message().startsWith(QStringLiteral("Invalid login token. Token expired:")));

        // The refresh token outlives the other two, which is what makes a renewal possible now.
        reply = client.refresh(tokens.refreshToken);
        QVERIFY2(reply.ok(), qPrintable(reply.describe()));
        const QJsonObject result = reply.body.value(QStringLiteral("AuthenticationResult")).toObject();
        // A refresh returns no new refresh token, so the client has to keep the one it has.
        QVERIFY(!result.contains(QStringLiteral("RefreshToken")));
        QCOMPARE(result.value(QStringLiteral("TokenType")).toString(), QStringLiteral("Bearer"));
        QCOMPARE(result.value(QStringLiteral("ExpiresIn")).toInt(), 8);
        const QJsonObject renewed = jwtClaims(result.value(QStringLiteral("IdToken")).toString());
        // The renewed token still belongs to the original sign-in, so these two claims stay, while
        // "jti" and "exp" below must be new.
        QCOMPARE(renewed.value(QStringLiteral("auth_time")), id.value(QStringLiteral("auth_time")));
        QCOMPARE(renewed.value(QStringLiteral("origin_jti")), id.value(QStringLiteral("origin_jti")));
        QVERIFY(renewed.value(QStringLiteral("jti")) != id.value(QStringLiteral("jti")));
        QVERIFY(renewed.value(QStringLiteral("exp")).toInteger() > exp);
        // Proves that the renewed token is usable. From the refresh to this call there are 8
        // seconds before it expires as well.
        reply = client.idp(QStringLiteral("GetUser"),
                           {{QStringLiteral("AccessToken"), result.value(QStringLiteral("AccessToken"))}});
        QVERIFY2(reply.ok(), qPrintable(reply.describe()));
    }
};

// QTest::qWait() runs on the event loop of the QCoreApplication this creates.
QTEST_GUILESS_MAIN(LocalTokensTest)
#include "tst_local_tokens.moc"
