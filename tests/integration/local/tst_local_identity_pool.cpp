// korvel-local's identity pool: GetId and GetCredentialsForIdentity for guests and users,
// and the credentials it remembers for the services that verify SigV4.
#include "cognito_test_client.h"
#include "local_deployment.h"

#include "credentials_registry.h"
#include "store.h"

#include <QDir>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {
const QString kPassword = QStringLiteral("Corr3ctHorse");
}

// The slots share one server, one data directory and the users made in initTestCase. Qt Test runs
// them in the order they are declared, and the last one stops the server, so a new slot that sends
// requests has to go above issuedCredentialsAreRemembered.
class LocalIdentityPoolTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir, so it is destroyed first and the directory is removed only once the
    // deployment object is gone. m_client is built on it and, being declared later still, goes
    // before it.
    std::unique_ptr<LocalDeployment> m_local;
    std::unique_ptr<CognitoTestClient> m_client;
    SessionTokens m_alice;
    SessionTokens m_bob;
    // Filled by credentials() and read back in the last slot, which looks up each key in the
    // stored registry.
    QStringList m_issuedKeys; // access key ids handed out during the run

    // Builds the Logins map of a request: one entry, with the user pool's provider name as the key
    // and the token as the value.
    QJsonObject logins(const QString &idToken) const { return {{m_client->loginProvider(), idToken}}; }

    AwsReply getId(const QJsonObject &loginMap = {})
    {
        QJsonObject body{{QStringLiteral("IdentityPoolId"), m_client->identityPoolId()}};
        // Without a login the field is left out altogether instead of being sent as an empty
        // object. That is what makes the request a guest's.
        if (!loginMap.isEmpty())
            body.insert(QStringLiteral("Logins"), loginMap);
        return m_client->identity(QStringLiteral("GetId"), body);
    }

    // Slots should ask for credentials through this helper and not through m_client directly,
    // because it is also what records the issued keys for the final check.
    AwsReply credentials(const QString &identityId, const QJsonObject &loginMap = {})
    {
        QJsonObject body{{QStringLiteral("IdentityId"), identityId}};
        if (!loginMap.isEmpty())
            body.insert(QStringLiteral("Logins"), loginMap);
        const AwsReply reply = m_client->identity(QStringLiteral("GetCredentialsForIdentity"), body);
        // A refused request carries no key, so only successful replies are recorded. Otherwise an
        // empty string would end up in the list and fail the lookup at the end.
        if (reply.ok())
            m_issuedKeys
                << reply.body[QStringLiteral("Credentials")][QStringLiteral("AccessKeyId")].toString();
        return reply;
    }

private slots:
    // When a check here fails, Qt Test runs none of the other slots, so they can rely on a running
    // server and on two signed-in users.
    void initTestCase()
    {
        // The directory is passed in explicitly because the last slot opens the database in it
        // after the server has stopped.
        m_local = std::make_unique<LocalDeployment>(QStringList{}, m_dir.path());
        QVERIFY2(m_local->start(), qPrintable(m_local->errorString()));
        m_client = std::make_unique<CognitoTestClient>(*m_local);
        bool ok = false;
        m_alice = m_client->newUser(QStringLiteral("alice@example.com"), kPassword, &ok);
        QVERIFY(ok);
        m_bob = m_client->newUser(QStringLiteral("bob@example.com"), kPassword, &ok);
        QVERIFY(ok);
    }

    // Without a login there is nothing to recognise a caller by, so two calls in a row must give
    // two different ids.
    void guestsGetANewIdentityEachTime()
    {
        const AwsReply first = getId();
        QVERIFY2(first.ok(), qPrintable(first.describe()));
        const QString id = first.body.value(QStringLiteral("IdentityId")).toString();
        // The region, a colon and a lower-case UUID. The anchors at both ends reject any extra
        // text around the id.
        static const QRegularExpression format(
            QStringLiteral("^eu-west-2:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
        QVERIFY(format.match(id).hasMatch());
        QVERIFY(getId().body.value(QStringLiteral("IdentityId")).toString() != id);

        const AwsReply reply = credentials(id);
        QVERIFY2(reply.ok(), qPrintable(reply.describe()));
        QCOMPARE(reply.body.value(QStringLiteral("IdentityId")).toString(), id);
        const QJsonObject c = reply.body.value(QStringLiteral("Credentials")).toObject();
        // ASIA and 16 more characters, 20 in all. The registry check at the end uses a made-up key
        // of the same shape.
        QVERIFY(QRegularExpression(QStringLiteral("^ASIA[A-Z0-9]{16}$"))
                    .match(c.value(QStringLiteral("AccessKeyId")).toString())
                    .hasMatch());
        QVERIFY(c.value(QStringLiteral("SecretKey")).toString().size() >= 40);
        QVERIFY(c.value(QStringLiteral("SessionToken")).toString().size() >= 200);
        // Expiration has to be a JSON number of seconds since the epoch. A date string would fail
        // here, before the subtraction below could turn it into a meaningless value.
        QVERIFY(c.value(QStringLiteral("Expiration")).isDouble());
        // Credentials last one hour. If they are issued at second 1000 they expire at 4600, and
        // reading the clock at 1002 gives 3598, which is in range. The lower bound leaves just
        // under 100 seconds for a slow run, while anything above 3600 means too long a lifetime.
        const double expiresIn =
            c.value(QStringLiteral("Expiration")).toDouble() - QDateTime::currentSecsSinceEpoch();
        QVERIFY2(expiresIn > 3500 && expiresIn <= 3600, qPrintable(QString::number(expiresIn)));
    }

    void usersKeepTheirIdentity()
    {
        const AwsReply first = getId(logins(m_alice.idToken));
        QVERIFY2(first.ok(), qPrintable(first.describe()));
        const QString id = first.body.value(QStringLiteral("IdentityId")).toString();
        // A second sign-in gives a new set of tokens for the same user. Getting the same id back
        // shows that the identity hangs on the user and not on one particular token.
        SessionTokens again;
        QVERIFY(m_client->signIn(QStringLiteral("alice@example.com"), kPassword, &again).ok());
        QCOMPARE(getId(logins(again.idToken)).body.value(QStringLiteral("IdentityId")).toString(), id);
        QVERIFY(getId(logins(m_bob.idToken)).body.value(QStringLiteral("IdentityId")).toString() != id);

        const AwsReply reply = credentials(id, logins(m_alice.idToken));
        QVERIFY2(reply.ok(), qPrintable(reply.describe()));
        QCOMPARE(reply.body.value(QStringLiteral("IdentityId")).toString(), id);
    }

    // Each row picks the request, the identity and the login by keyword, and loginRefusals() turns
    // the keywords into real values. The message column is only a prefix, so an empty one accepts
    // whatever text comes with the code.
    void loginRefusals_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("who");   // whose identity is asked for: alice, guest, unknown
        QTest::addColumn<QString>("login"); // the Logins map sent: none, alice, bob, forged, access, provider
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        const QString mismatch = QStringLiteral("Logins don't match. Please include at least one valid login "
                                                "for this identity or identity pool.");
        QTest::newRow("user identity without logins") << "credentials"
                                                      << "alice"
                                                      << "none"
                                                      << "NotAuthorizedException" << mismatch;
        QTest::newRow("user identity, another user's login") << "credentials"
                                                             << "alice"
                                                             << "bob"
                                                             << "NotAuthorizedException" << mismatch;
        QTest::newRow("ID token, signature changed") << "getId"
                                                     << ""
                                                     << "forged"
                                                     << "NotAuthorizedException"
                                                     << "Invalid login token.";
        QTest::newRow("ID token, claims changed") << "getId"
                                                  << ""
                                                  << "other sub"
                                                  << "NotAuthorizedException"
                                                  << "Invalid login token.";
        // The access token is genuine and belongs to the same user, but only an ID token counts as
        // a login.
        QTest::newRow("access token as login") << "getId"
                                               << ""
                                               << "access"
                                               << "NotAuthorizedException"
                                               << "Invalid login token.";
        // Here the token itself is valid. What is wrong is the provider name it is filed under.
        QTest::newRow("unknown provider") << "getId"
                                          << ""
                                          << "provider"
                                          << "NotAuthorizedException"
                                          << "";
        // The identity is first fetched with Alice's real token, so the refusal can only come from
        // the forged one sent with the credentials request.
        QTest::newRow("forged token for credentials") << "credentials"
                                                      << "alice"
                                                      << "forged"
                                                      << "NotAuthorizedException"
                                                      << "Invalid login token.";
        QTest::newRow("unknown identity") << "credentials"
                                          << "unknown"
                                          << "none"
                                          << "ResourceNotFoundException"
                                          << "";
        QTest::newRow("malformed identity id") << "credentials"
                                               << "malformed"
                                               << "none"
                                               << "InvalidParameterException"
                                               << "";
        QTest::newRow("another identity pool") << "otherPool"
                                               << ""
                                               << "none"
                                               << "ResourceNotFoundException"
                                               << "";
    }

    // Builds the altered tokens from Alice's real one for every row, whether the row uses them or
    // not, then sends the one request the row describes.
    void loginRefusals()
    {
        QFETCH(QString, operation);
        QFETCH(QString, who);
        QFETCH(QString, login);
        QFETCH(QString, code);
        QFETCH(QString, message);
        // A JWT is three base64url parts joined by dots: header, claims and signature. Changing
        // one part and keeping the others gives a token that still has the right form.
        QList<QByteArray> parts = m_alice.idToken.toLatin1().split('.');
        QByteArray signature = parts[2];
        // Writes A, or B where an A already stood, so the character is certain to change. It is
        // taken from the middle because the last character of a base64 string can hold unused
        // bits, and changing only those might decode to the same signature.
        signature[signature.size() / 2] = signature[signature.size() / 2] == 'A' ? 'B' : 'A';
        const QString forged = QString::fromLatin1(parts[0] + '.' + parts[1] + '.' + signature);
        // Alice's claims with Bob's sub, under Alice's untouched signature. Accepting this token
        // would let one user pass for another.
        QJsonObject claims = jwtClaims(m_alice.idToken);
        claims[QStringLiteral("sub")] = jwtClaims(m_bob.idToken).value(QStringLiteral("sub"));
        const QString otherSub = QString::fromLatin1(
            parts[0] + '.' +
            QJsonDocument(claims)
                .toJson(QJsonDocument::Compact)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) +
            '.' + parts[2]);
        // Stays empty for "none", and the helpers then send no Logins at all.
        QJsonObject loginMap;
        if (login == QLatin1String("alice"))
            loginMap = logins(m_alice.idToken);
        else if (login == QLatin1String("bob"))
            loginMap = logins(m_bob.idToken);
        else if (login == QLatin1String("forged"))
            loginMap = logins(forged);
        else if (login == QLatin1String("other sub"))
            loginMap = logins(otherSub);
        else if (login == QLatin1String("access"))
            loginMap = logins(m_alice.accessToken);
        else if (login == QLatin1String("provider"))
            loginMap = {{QStringLiteral("accounts.google.com"), m_alice.idToken}};

        AwsReply reply;
        if (operation == QLatin1String("getId")) {
            reply = getId(loginMap);
        } else if (operation == QLatin1String("otherPool")) {
            // Sent directly because getId() fills in the deployment's own pool id. The id here is
            // well formed, so the expected answer is "not found" and not "invalid parameter".
            reply = m_client->identity(QStringLiteral("GetId"),
                                       {{QStringLiteral("IdentityPoolId"),
                                         QStringLiteral("eu-west-2:00000000-0000-4000-8000-000000000001")}});
        } else {
            // A well-formed id that is expected not to exist. It serves the "unknown" row as it
            // stands, and the "alice" and "malformed" rows replace it.
            QString identityId = QStringLiteral("eu-west-2:00000000-0000-4000-8000-0000000000ff");
            if (who == QLatin1String("alice"))
                identityId =
                    getId(logins(m_alice.idToken)).body.value(QStringLiteral("IdentityId")).toString();
            if (who == QLatin1String("malformed"))
                identityId = QStringLiteral("no colon here");
            reply = credentials(identityId, loginMap);
        }
        QCOMPARE(reply.status, 400);
        QCOMPARE(reply.code(), code);
        // An empty prefix matches every message, so rows without a text check only the status and
        // the code.
        QVERIFY2(reply.message().startsWith(message), qPrintable(reply.message()));
    }

    // Follows a guest who signs in later: the identity keeps its id but from then on needs the
    // user's login.
    void guestIdentityBecomesTheUsers()
    {
        bool ok = false;
        // This needs a user who has no identity yet. Alice and Bob may have been given theirs by
        // earlier slots.
        const SessionTokens carol = m_client->newUser(QStringLiteral("carol@example.com"), kPassword, &ok);
        QVERIFY(ok);
        const QString guest = getId().body.value(QStringLiteral("IdentityId")).toString();
        // The guest id has to work without a login first. Otherwise the refusal further down would
        // not show that linking it is what closed it to guests.
        QVERIFY(credentials(guest).ok());
        // Sending a login along with a guest's id is what ties the two together. GetId for Carol
        // must then return this id instead of making another.
        const AwsReply reply = credentials(guest, logins(carol.idToken));
        QVERIFY2(reply.ok(), qPrintable(reply.describe()));
        QCOMPARE(getId(logins(carol.idToken)).body.value(QStringLiteral("IdentityId")).toString(), guest);
        QCOMPARE(credentials(guest).code(), QStringLiteral("NotAuthorizedException")); // no longer a guest's
        // A user who has an identity cannot take over a guest one.
        const QString another = getId().body.value(QStringLiteral("IdentityId")).toString();
        QCOMPARE(credentials(another, logins(carol.idToken)).code(),
                 QStringLiteral("NotAuthorizedException"));
    }

    // What the bucket and Pinpoint will look up: the secret and owner of an access key id,
    // and whether a session token is the one issued with it.
    void issuedCredentialsAreRemembered()
    {
        const QString aliceIdentity =
            getId(logins(m_alice.idToken)).body.value(QStringLiteral("IdentityId")).toString();
        const AwsReply user = credentials(aliceIdentity, logins(m_alice.idToken));
        const QString guestIdentity = getId().body.value(QStringLiteral("IdentityId")).toString();
        const AwsReply guest = credentials(guestIdentity);
        QVERIFY(user.ok() && guest.ok());
        // With the server stopped, what is found below has to come from the file and not from the
        // memory of the running process. No slot after this one can reach the server.
        QVERIFY(m_local->stop());

        Store store(QDir(m_dir.path()).filePath(QStringLiteral("korvel-local.sqlite")));
        const CredentialsRegistry registry(store);
        const QString aliceSub = jwtClaims(m_alice.idToken).value(QStringLiteral("sub")).toString();
        struct Expected
        {
            // Points at the user and guest replies above, which outlive the loop.
            const AwsReply *reply;
            QString identity;
            bool authenticated;
            QString sub;
        };
        // The guest row expects an empty sub, as there is no user behind it.
        for (const Expected &e : {Expected{&user, aliceIdentity, true, aliceSub},
                                  Expected{&guest, guestIdentity, false, QString()}}) {
            const QJsonObject c = e.reply->body.value(QStringLiteral("Credentials")).toObject();
            const QString key = c.value(QStringLiteral("AccessKeyId")).toString();
            const auto found = registry.find(key);
            QVERIFY(found.has_value());
            QCOMPARE(found->secretKey, c.value(QStringLiteral("SecretKey")).toString());
            QCOMPARE(found->identityId, e.identity);
            QCOMPARE(found->authenticated, e.authenticated);
            QCOMPARE(found->sub, e.sub);
            // JSON numbers are doubles, so the stored value is converted before comparing. Whole
            // seconds of this size are exact in a double.
            QCOMPARE(double(found->expiration), c.value(QStringLiteral("Expiration")).toDouble());
            QVERIFY(registry.sessionTokenMatches(key, c.value(QStringLiteral("SessionToken")).toString()));
            // One character too many must be enough for a refusal, so a comparison of only the
            // beginning of the token would fail here.
            QVERIFY(!registry.sessionTokenMatches(key,
                                                  c.value(QStringLiteral("SessionToken")).toString() + u'x'));
        }
        // In a full run this includes the keys from earlier slots, several of them for the same
        // identity. Issuing new credentials must not push out older ones.
        for (const QString &key : std::as_const(m_issuedKeys))
            QVERIFY2(registry.find(key).has_value(), qPrintable(key));
        // Has the form of a real key, so it must be turned down because it was not issued and not
        // because of how it looks.
        QVERIFY(!registry.find(QStringLiteral("ASIANOTISSUED0000000")).has_value());
    }
};

// Runs on QCoreApplication, so no display is needed. The .moc include below it is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(LocalIdentityPoolTest)
#include "tst_local_identity_pool.moc"
