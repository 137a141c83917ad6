/*
 * Checks the credential store first alone and then beneath a full login. The second test signs in,
 * replaces both the store object and the service to imitate a new process, and expects the same
 * session back. It then signs out and looks for leftovers.
 */
#include "identity_fixture.h"

#include "core/http_client.h"
#include "core/deployment_settings.h"
#include "core/preferences_store.h"
#include "service/secret_store.h"
#include "service/user_service.h"
#include "sync_wait.h"

#include <QFile>
#include <QTest>

// A session kept in the real credential store (Secret Service through QtKeychain), run
// inside a private D-Bus session with an unlocked gnome-keyring.
class TestKeychainSession : public QObject
{
    Q_OBJECT

private slots:
    void keychainStoresReadsAndRemoves()
    {
        KeychainSecretStore store(QStringLiteral("KorvelTest"));
        syncWait(store.write("CognitoIdentityServiceProvider.c.u.refreshToken", "\"r-123\""));
        QVERIFY2(!store.keepsForThisRunOnly(), "no Secret Service: run inside with_keyring.sh");
        QCOMPARE(syncWait(store.read("CognitoIdentityServiceProvider.c.u.refreshToken")), QStringLiteral("\"r-123\""));
        syncWait(store.remove("CognitoIdentityServiceProvider.c.u.refreshToken"));
        QVERIFY(!syncWait(store.read("CognitoIdentityServiceProvider.c.u.refreshToken")));
    }

    void sessionSurvivesARestartThroughTheKeychain()
    {
        IdentityFixture fixture;
        // Must replace the fixture's in-memory store before makeService(), which passes on
        // whichever store is set at that moment.
        fixture.secrets = std::make_shared<KeychainSecretStore>(QStringLiteral("KorvelTest"));
        QVERIFY(fixture.start());
        auto first = fixture.makeService();
        fixture.createAccount(*first, "kim@example.com", "Correct-Horse-9");
        QVERIFY(syncWait(first->login("kim@example.com", "Correct-Horse-9")));
        const auto token = syncWait(first->getAccessToken());
        QVERIFY(token);

        // The preferences file never holds a token.
        QFile file(fixture.dir.filePath("preferences.ini"));
        // The search uses the token's first 40 characters.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(token->left(40).toUtf8()));

        // A new process: a new keychain client over the same credential store.
        fixture.secrets = std::make_shared<KeychainSecretStore>(QStringLiteral("KorvelTest"));
        auto restarted = fixture.makeService();
        // No login here: init() returning true means that the session came from the stores.
        QVERIFY(syncWait(restarted->init()));
        QCOMPARE(syncWait(restarted->getAccessToken()), token);

        syncWait(restarted->signOut());
        KeychainSecretStore probe(QStringLiteral("KorvelTest"));
        // The entries are read by their full names, such as the prefix followed by idToken,
        // through a separate client, so the check does not rely on the service's own view.
        const QString prefix = QStringLiteral("CognitoIdentityServiceProvider.%1.kim@example.com.")
                                   .arg(fixture.local.deployment().value("appClientId").toString());
        for (const char *name : {"idToken", "accessToken", "refreshToken"})
            QVERIFY(!syncWait(probe.read(prefix + name)));
        // One more service over the same stores must find no session to restore.
        QCOMPARE(syncWait(fixture.makeService()->init()), false);
    }
};

QTEST_GUILESS_MAIN(TestKeychainSession)
#include "tst_keychain_session.moc"
