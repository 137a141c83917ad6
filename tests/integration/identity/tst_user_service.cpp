/*
 * Runs the identity service through whole account flows, from sign-up to password reset, and
 * checks the user it reports, the error codes it fails with and the entries it leaves in storage.
 * Each test starts its own local server through an IdentityFixture and then builds services over
 * it, waiting on their coroutines with syncWait(). The fixture's preferences and secrets outlive a
 * single service, so a second makeService() on the same fixture stands for a restart of the app.
 * Tests that need expired tokens pass in a clock they can move forward.
 */
#include "identity_fixture.h"

#include "aws/aws_json_client.h"
#include "aws/cognito_user.h"
#include "core/clock.h"
#include "core/http_client.h"
#include "core/preferences_store.h"
#include "service/keyring_session_storage.h"
#include "service/secret_store.h"
#include "service/user_service.h"
#include "cognito_error_code.h"

#include <QTest>

namespace {
// The password of the accounts the tests create. loginErrorsCarryCognitoCodes() has a local of the
// same name, so it writes ::password to reach this one.
const QString password = QStringLiteral("Correct-Horse-9");

// Read from the running deployment because the client id is part of the session's storage keys, so
// those keys can't be written out as constants here.
QString clientId(const IdentityFixture &fixture)
{
    return fixture.local.deployment().value("appClientId").toString();
}
} // namespace

// Every account flow of the identity service against korvel-local.
class TestUserService : public QObject
{
    Q_OBJECT

private slots:
    // Takes one account through its states in order: signed up, refused while unconfirmed,
    // confirmed with a resent code, logged in. Only then does it look at what the login stored, so
    // a failure in the last part concerns storage and not the flow.
    void signUpConfirmAndLogin()
    {
        IdentityFixture fixture;
        QVERIFY2(fixture.start(), qPrintable(fixture.local.errorString()));
        auto service = fixture.makeService();
        const QString email = QStringLiteral("ann@example.com");

        const User signedUp = syncWait(service->signUp(email, password, QStringLiteral("Ann")));
        QVERIFY(!signedUp.confirmed);
        QCOMPARE(signedUp.username, QStringLiteral("Ann"));
        // The password is the right one, so this refusal can only come from the missing
        // confirmation.
        QCOMPARE(cognitoErrorCodeOf(service->login(email, password)), QStringLiteral("UserNotConfirmedException"));
        // The letter at the end keeps this value from matching, by chance, a code made of digits
        // only.
        QCOMPARE(cognitoErrorCodeOf(service->confirmAccount(email, "000000x")), QStringLiteral("CodeMismatchException"));

        // The resend comes before latestCode() is read, so confirmation is checked in the state a
        // resend leaves behind.
        syncWait(service->resendConfirmationCode(email));
        QVERIFY(syncWait(service->confirmAccount(email, fixture.local.latestCode(email, "confirm_sign_up"))));

        const auto user = syncWait(service->login(email, password));
        QVERIFY(user);
        QVERIFY(user->confirmed && user->authenticated);
        QCOMPARE(user->email, email);
        QCOMPARE(user->username, QStringLiteral("Ann"));
        QVERIFY(user->id && !user->id->isEmpty());
        QCOMPARE(user->storageUsedBytes, qint64(0));

        // Tokens only in the credential store; the rest of the session in the preferences.
        const QString prefix = QStringLiteral("CognitoIdentityServiceProvider.%1.%2.").arg(clientId(fixture), email);
        // The fixture holds the store by its base type. This cast is unchecked, so it is valid
        // only as long as the fixture creates a MemorySecretStore.
        auto &secrets = static_cast<MemorySecretStore &>(*fixture.secrets);
        for (const char *name : {"idToken", "accessToken", "refreshToken"}) {
            QVERIFY(secrets.contains(prefix + name));
            QVERIFY(!fixture.preferences->contains(prefix + name));
        }
        QCOMPARE(fixture.preferences->getString(KeyringSessionStorage::lastUserKey(clientId(fixture))),
                 "\"" + email + "\"");
        // Checks only the opening quote, not the amount: the drift is stored as a quoted string as
        // well.
        QVERIFY(fixture.preferences->getString(prefix + "clockDrift")->startsWith('"'));
        QVERIFY(syncWait(service->checkAuthenticated()));
        QVERIFY(syncWait(service->getAccessToken()));
    }

    void loginErrorsCarryCognitoCodes_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        QTest::newRow("wrong password") << "bob@example.com" << "Wrong-Horse-9" << "NotAuthorizedException";
        QTest::newRow("unknown user") << "nobody@example.com" << password << "UserNotFoundException";
    }
    // Runs once per row, and each run has its own server, so bob's account is created afresh every
    // time.
    void loginErrorsCarryCognitoCodes()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        IdentityFixture fixture;
        QVERIFY(fixture.start());
        auto service = fixture.makeService();
        // The :: matters: the fetched password hides the constant, and with it the first row would
        // create bob with "Wrong-Horse-9" and then log in successfully.
        fixture.createAccount(*service, "bob@example.com", ::password);
        // QTEST compares the result with the current row's "code" column.
        QTEST(cognitoErrorCodeOf(service->login(email, password)), "code");
        QCOMPARE(syncWait(service->init()), false); // nothing was stored
    }

    // A restart with unexpired tokens must work from the stores alone. The token is taken before
    // the server stops, so the restored one can be compared with it.
    void storedSessionIsRestoredWithoutTheNetwork()
    {
        IdentityFixture fixture;
        QVERIFY(fixture.start());
        auto first = fixture.makeService();
        fixture.createAccount(*first, "cat@example.com", password);
        QVERIFY(syncWait(first->login("cat@example.com", password)));
        const auto token = syncWait(first->getAccessToken());

        QVERIFY(fixture.local.stop()); // a restart of the app with the server gone
        auto restarted = fixture.makeService();
        QVERIFY(syncWait(restarted->init()));
        QVERIFY(syncWait(restarted->checkAuthenticated()));
        QCOMPARE(syncWait(restarted->getAccessToken()), token);
    }

    // A restart after the tokens have expired, this time with the server running, must fetch new
    // ones. Both services share one clock, so the time the first logs in at and the time the
    // second starts at are under the test's control.
    void expiredSessionIsRefreshed()
    {
        IdentityFixture fixture;
        QVERIFY(fixture.start());
        // Starting at the present time keeps the tokens of the first login valid until the clock
        // is moved.
        auto clock = std::make_shared<FixedClock>(QDateTime::currentDateTime());
        auto first = fixture.makeService(clock);
        fixture.createAccount(*first, "dan@example.com", password);
        QVERIFY(syncWait(first->login("dan@example.com", password)));
        const auto oldToken = syncWait(first->getAccessToken());

        // 2 * 3600 * 1000 = 7,200,000 ms, or two hours. Only services made with this clock see the
        // jump.
        clock->advance(2 * 3600 * 1000); // both tokens expired by then
        auto restarted = fixture.makeService(clock);
        QVERIFY(syncWait(restarted->init()));
        const auto newToken = syncWait(restarted->getAccessToken());
        // A token that differs from the first is the sign that a refresh took place; an unchanged
        // one would mean the expired token was handed out again.
        QVERIFY(newToken && *newToken != *oldToken);
        QVERIFY(syncWait(restarted->getCurrentUser())); // the new token is accepted
    }

    // The same expired session meets two kinds of failed refresh. An unreachable server must leave
    // the stored session alone, while a refusal by the server must remove it. The offline half
    // comes first because it has to leave the session in place for the second half.
    void restoreWithoutNetworkStaysSignedInARefusedOneSignsOut()
    {
        IdentityFixture fixture;
        QVERIFY(fixture.start());
        auto clock = std::make_shared<FixedClock>(QDateTime::currentDateTime());
        auto first = fixture.makeService(clock);
        fixture.createAccount(*first, "eve@example.com", password);
        QVERIFY(syncWait(first->login("eve@example.com", password)));
        clock->advance(2 * 3600 * 1000);

        // No network: the user starts signed in (offline), the tokens are kept, and what needs
        // a token fails as a network failure until the network returns.
        QVERIFY(fixture.local.stop());
        // Made with the advanced clock after the server stopped, so it needs a refresh it can't
        // get.
        const auto offline = fixture.makeService(clock);
        QVERIFY(syncWait(offline->init()));
        QVERIFY(syncWait(offline->checkAuthenticated()));
        QCOMPARE(cognitoErrorCodeOf(offline->getAccessToken()), CognitoError::networkErrorCode);
        QVERIFY(fixture.preferences->contains(KeyringSessionStorage::lastUserKey(clientId(fixture))));
        QVERIFY(fixture.local.start()); // the same data directory: same accounts and keys

        // A refused refresh token: the stored session is dropped and the next start is signed out.
        AwsJsonClient idp(QUrl(fixture.local.deployment().value("cognitoIdpUrl").toString()),
                          "AWSCognitoIdentityProviderService", std::make_shared<HttpClient>());
        auto current = fixture.makeService(); // real clock: the stored tokens are still valid
        QVERIFY(syncWait(current->init()));
        // Revokes the tokens through a separate client, behind the service's back.
        // service->signOut() would also remove the stored entries, and the next start would then
        // have no refresh token to be refused.
        syncWait(idp.call("GlobalSignOut", {{"AccessToken", *syncWait(current->getAccessToken())}}));
        // With the advanced clock the stored tokens count as expired, so init() has to refresh and
        // reports the refusal. The next line starts once more and gets a plain false, because the
        // first refusal already dropped the session.
        QCOMPARE(cognitoErrorCodeOf(fixture.makeService(clock)->init()), QStringLiteral("NotAuthorizedException"));
        QCOMPARE(syncWait(fixture.makeService(clock)->init()), false);
    }

    // The last user is remembered but the keyring kept no tokens (it refused them): the next
    // start is signed out, not an error.
    void keyringThatKeptNoTokensStartsSignedOut()
    {
        IdentityFixture fixture;
        QVERIFY(fixture.start());
        auto first = fixture.makeService();
        fixture.createAccount(*first, "gus@example.com", password);
        QVERIFY(syncWait(first->login("gus@example.com", password)));
        // Removing the three entries by hand produces the state that a keyring which refused them
        // would leave.
        for (const char *token : {"idToken", "accessToken", "refreshToken"})
            QVERIFY(syncWait(fixture.secrets->remove(KeyringSessionStorage::userKey(clientId(fixture), "gus@example.com", token))));
        // Makes sure the last user is still remembered. Without that entry the next start would be
        // an ordinary signed-out one and the test would prove nothing.
        QVERIFY(fixture.preferences->contains(KeyringSessionStorage::lastUserKey(clientId(fixture))));
        QCOMPARE(syncWait(fixture.makeService()->init()), false);
    }

    // Puts two entries that don't belong to the session next to it and expects exactly those two
    // to survive the sign-out.
    void signOutRemovesExactlyTheSessionEntries()
    {
        IdentityFixture fixture;
        QVERIFY(fixture.start());
        auto service = fixture.makeService();
        fixture.createAccount(*service, "fay@example.com", password);
        // Shares the session's key prefix on purpose: a sign-out that removed everything under the
        // prefix would delete it as well.
        const QString deviceKey = QStringLiteral("CognitoIdentityServiceProvider.%1.fay@example.com.deviceKey").arg(clientId(fixture));
        fixture.preferences->setString(deviceKey, "\"eu-west-2_device\"");
        fixture.preferences->setString("themeMode", "ThemeMode.dark");
        QVERIFY(syncWait(service->login("fay@example.com", password)));
        // Asking for credentials is what stores the identity id, which gives signOut() one more
        // entry to remove.
        QVERIFY(syncWait(service->getCredentials()));
        const QString identityKey = KeyringSessionStorage::identityIdKey(fixture.local.deployment().value("identityPoolId").toString());
        QVERIFY(fixture.preferences->contains(identityKey));

        syncWait(service->signOut());
        QStringList left = fixture.preferences->keys();
        // Sorted so that the whole list can be compared. Uppercase letters sort before lowercase
        // ones, so the "Cognito..." key comes before "themeMode".
        left.sort();
        QCOMPARE(left, (QStringList{deviceKey, "themeMode"}));
        QCOMPARE(static_cast<MemorySecretStore &>(*fixture.secrets).size(), 0);
        // Once signed out, asking for a token throws a SessionError instead of returning an empty
        // value.
        QVERIFY_THROWS_EXCEPTION(SessionError, syncWait(service->getAccessToken()));
        QCOMPARE(syncWait(fixture.makeService()->init()), false);
    }

    // One service serves both roles in turn, so the guest's keys are already held when the user
    // logs in.
    void guestAndUserCredentialsAreKeptApart()
    {
        IdentityFixture fixture;
        QVERIFY(fixture.start());
        auto service = fixture.makeService();
        // Signed out, this gives an empty result; guest credentials have to be asked for by their
        // own call.
        QVERIFY(!syncWait(service->getCredentials()));
        const AwsCredentials guest = syncWait(service->getGuestCredentials());
        QVERIFY(guest.isComplete());
        QCOMPARE(syncWait(service->getGuestCredentials()).accessKeyId, guest.accessKeyId); // held, not fetched again

        fixture.createAccount(*service, "gus@example.com", password);
        QVERIFY(syncWait(service->login("gus@example.com", password)));
        const auto user = syncWait(service->getCredentials());
        QVERIFY(user && user->isComplete());
        // Fetched afresh for the user, not the guest's keys still held (the guest identity may
        // become the user's, as the identity pool links it).
        QVERIFY(user->accessKeyId != guest.accessKeyId);
        // The user's credentials are held as well: a second call returns the same key.
        QCOMPARE(syncWait(service->getCredentials())->accessKeyId, user->accessKeyId);
    }

    // Signed out at start on a machine where someone signed in before: events sent as a
    // guest use a guest identity, never the last user's (which the pool refuses without
    // that user's login), and the user's identity stays theirs.
    void aGuestNeverUsesTheLastUsersIdentity()
    {
        IdentityFixture fixture;
        QVERIFY(fixture.start());
        auto service = fixture.makeService();
        fixture.createAccount(*service, "ida@example.com", password);
        QVERIFY(syncWait(service->login("ida@example.com", password)));
        const auto user = syncWait(service->getCredentials());
        QVERIFY(user);
        const QString identityKey = KeyringSessionStorage::identityIdKey(fixture.local.deployment().value("identityPoolId").toString());
        // An absent entry becomes an empty string, which the next line rejects. Otherwise the
        // comparison at the end could pass with nothing stored at either time.
        const QString userIdentity = fixture.preferences->getString(identityKey).value_or(QString());
        QVERIFY(!userIdentity.isEmpty());

        auto restarted = fixture.makeService(); // not restored: signed out for this run
        const AwsCredentials guest = syncWait(restarted->getGuestCredentials());
        QVERIFY(guest.isComplete());
        QVERIFY(guest.identityId != user->identityId);
        // The entry is keyed by the identity pool, not by the user, so a guest identity saved
        // under it would replace the user's.
        QCOMPARE(fixture.preferences->getString(identityKey).value_or(QString()), userIdentity);
    }

    // Covers an address without an account first, then a real reset, including a new password that
    // is refused.
    void passwordReset()
    {
        IdentityFixture fixture;
        QVERIFY(fixture.start());
        auto service = fixture.makeService();
        // syncWait() would throw on a failure, so both calls must finish without an error even
        // though no such account exists.
        syncWait(service->initiateForgotPassword("nobody@example.com")); // completes normally
        syncWait(service->completeForgotPassword("nobody@example.com", "123456", "New-Horse-10"));

        fixture.createAccount(*service, "hal@example.com", password);
        syncWait(service->initiateForgotPassword("hal@example.com"));
        const QString code = fixture.local.latestCode("hal@example.com", "forgot_password");
        QVERIFY(!code.isEmpty());
        // A refused password must not use up the code: the same one is sent again below and has to
        // work.
        QCOMPARE(cognitoErrorCodeOf(service->completeForgotPassword("hal@example.com", code, "weak")),
                 QStringLiteral("InvalidPasswordException"));
        syncWait(service->completeForgotPassword("hal@example.com", code, "New-Horse-10"));
        // After the reset the old password must be refused, not just the new one accepted.
        QCOMPARE(cognitoErrorCodeOf(service->login("hal@example.com", password)), QStringLiteral("NotAuthorizedException"));
        QVERIFY(syncWait(service->login("hal@example.com", "New-Horse-10")));
    }

    void notionGrantIsStoredAndRemoved()
    {
        IdentityFixture fixture;
        QVERIFY(fixture.start());
        auto service = fixture.makeService();
        fixture.createAccount(*service, "ivy@example.com", password);
        QVERIFY(syncWait(service->login("ivy@example.com", password)));
        // The icon is null on purpose, so a grant without one has to be stored and read back too.
        const QString grant = QStringLiteral("{\"access_token\":\"secret_1\",\"bot_id\":\"b\",\"duplicated_template_id\":\"t\","
                                             "\"owner\":{\"type\":\"user\"},\"workspace_id\":\"w\",\"workspace_icon\":null,\"workspace_name\":\"W\"}");
        QVERIFY(syncWait(service->setCognitoAttribute(grant)));
        const auto linked = syncWait(service->getCurrentUser());
        QVERIFY(linked && linked->notionAuth);
        QCOMPARE(linked->notionAuth->workspaceName, QStringLiteral("W"));
        // An empty value removes the grant, so the user read afterwards has no notionAuth.
        QVERIFY(syncWait(service->setCognitoAttribute(QString())));
        QVERIFY(!syncWait(service->getCurrentUser())->notionAuth);
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include has to follow because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestUserService)
#include "tst_user_service.moc"
