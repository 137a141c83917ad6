/*
 * Checks that session values end up in the right one of two places: ordinary values as JSON text
 * in an ini-backed preferences file, tokens in a secret store. A fresh storage over an in-memory
 * secret store is set up before each test, while the tests about failing stores build their own
 * storage over the same preferences and a keychain that can be switched off. That keychain's
 * entries live in a hash owned jointly with the test, so a second keychain over the same hash
 * plays the next start of the program. Storage calls are coroutines, and syncWait runs each to its
 * end before anything is checked.
 */
#include "core/preferences_store.h"
#include "service/keyring_session_storage.h"
#include "service/secret_store.h"

#include "sync_wait.h"
#include <QTemporaryDir>
#include <QTest>
#include <qt6keychain/keychain.h>

// The OS credential store as KeychainSecretStore sees it, with a switch that makes it
// unreachable (a stopped keyring daemon, a denied access) for a while.
class FlakyKeychain : public KeychainSecretStore
{
public:
    explicit FlakyKeychain(std::shared_ptr<QHash<QString, QString>> osStore) : m_os(std::move(osStore)) {}
    // Read at the start of each run() call, so a change takes effect on the next operation and
    // leaves the stored entries as they are.
    bool reachable = true;

protected:
    // Answers in place of the platform's credential service, reporting failures as QKeychain error
    // codes. Key and value are taken by value because a coroutine copies such parameters into its
    // frame, where they outlive the caller's temporaries.
    QCoro::Task<Outcome> run(Operation operation, QString key, QString value) override
    {
        // Tested before the operation is looked at, so an unreachable store neither reveals nor
        // changes an entry.
        if (!reachable)
            co_return Outcome{QKeychain::NoBackendAvailable, {}, QStringLiteral("the keyring is not running")};
        switch (operation) {
        case Operation::Read:
            // value() returns an empty string for a missing key, so contains() is what tells a
            // missing entry from an empty one.
            if (!m_os->contains(key))
                co_return Outcome{QKeychain::EntryNotFound, {}, QStringLiteral("not found")};
            co_return Outcome{QKeychain::NoError, m_os->value(key), {}};
        case Operation::Write:
            m_os->insert(key, value);
            break;
        case Operation::Remove:
            // QHash::remove() returns false when the key was absent. The caller thus gets a
            // different code for "nothing to remove" than for "store unreachable".
            if (!m_os->remove(key))
                co_return Outcome{QKeychain::EntryNotFound, {}, QStringLiteral("not found")};
            break;
        }
        co_return Outcome{};
    }

private:
    // Shared with the test, which inspects it directly and can keep it after this keychain is
    // destroyed.
    std::shared_ptr<QHash<QString, QString>> m_os;
};

// The session storage: JSON text of each value, tokens in the credential store only.
class TestCognitoStorage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::shared_ptr<PreferencesStore> m_preferences;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<KeyringSessionStorage> m_storage;

private slots:
    void init()
    {
        // The file is named after the running test function, which keeps tests apart within the
        // one directory. Rows of a data-driven test get the same name and so open the same file.
        m_preferences = PreferencesStore::openFile(m_dir.filePath(QStringLiteral("%1.ini").arg(QTest::currentTestFunction())));
        m_secrets = std::make_shared<MemorySecretStore>();
        m_storage = std::make_unique<KeyringSessionStorage>(m_preferences, m_secrets);
    }

    void valuesAreKeptAsTheirJsonText_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("storedText");
        QTest::newRow("last user") << "CognitoIdentityServiceProvider.c.LastAuthUser" << QJsonValue("ann@example.com")
                                   << "\"ann@example.com\"";
        // The drift is a JSON string here, so its stored text keeps the quotes: "-3" takes four
        // characters, where the number would take two.
        QTest::newRow("clock drift as text") << "CognitoIdentityServiceProvider.c.ann.clockDrift" << QJsonValue("-3")
                                             << "\"-3\"";
        QTest::newRow("identity id") << "aws.cognito.identity-id.eu-west-2:x" << QJsonValue("eu-west-2:abc")
                                     << "\"eu-west-2:abc\"";
    }

    void valuesAreKeptAsTheirJsonText()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QCOMPARE(syncWait(m_storage->setItem(key, value)), value);
        // Looks at the raw text behind the storage's back. A round trip through setItem() and
        // getItem() alone would also pass with some other encoding.
        QTEST(*m_preferences->getString(key), "storedText");
        QCOMPARE(syncWait(m_storage->getItem(key)), value);
        QCOMPARE(m_secrets->size(), 0);
    }

    void tokensGoOnlyToTheCredentialStore_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("id") << "idToken";
        QTest::newRow("access") << "accessToken";
        QTest::newRow("refresh") << "refreshToken";
    }

    void tokensGoOnlyToTheCredentialStore()
    {
        QFETCH(QString, name);
        const QString key = KeyringSessionStorage::userKey("client", "ann@example.com", name);
        // An ordinary value is stored beside the token, so the file has something in it when its
        // bytes are searched below.
        syncWait(m_storage->setItem(KeyringSessionStorage::lastUserKey("client"), QStringLiteral("ann@example.com")));
        syncWait(m_storage->setItem(key, QStringLiteral("secret-token")));
        QVERIFY(m_secrets->contains(key));
        QVERIFY(!m_preferences->contains(key));
        // Reads the file itself instead of asking for the key, which also catches a token written
        // under some other name.
        QFile file(m_dir.filePath(QStringLiteral("%1.ini").arg(QTest::currentTestFunction())));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        // Must hold for the next check to mean anything: an empty or unwritten file would not
        // contain the token either.
        QVERIFY(written.contains("ann@example.com"));
        QVERIFY(!written.contains("secret-token"));
        // Removal hands back the value that was stored, not just a success flag.
        QCOMPARE(syncWait(m_storage->removeItem(key)), QJsonValue("secret-token"));
        QVERIFY(!m_secrets->contains(key));
    }

    void textThatIsNotJsonReadsAsAbsentAndIsLoggedOnEachRead()
    {
        const QString key = KeyringSessionStorage::lastUserKey("client");
        m_preferences->setString(key, QStringLiteral("ann@example.com")); // no quotes: not JSON
        // The second round shows that a failed read leaves the text in place and reports it again.
        for (int read = 0; read < 2; ++read) {
            // Has to come before the read. QTest fails the test if an announced message never
            // arrives, so this also proves that the error is logged.
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Error parsing shared preferences item into json"));
            QVERIFY(!syncWait(m_storage->getItem(key)));
        }
        // Two JSON values are not one value either.
        m_preferences->setString(key, QStringLiteral("\"a\",\"b\""));
        // Between square brackets this text would parse as an array of two elements, so successful
        // parsing alone would not be enough to accept it.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Error parsing"));
        QVERIFY(!syncWait(m_storage->getItem(key)));
    }

    void removingAnAbsentItemRemovesNothing()
    {
        QVERIFY(!syncWait(m_storage->removeItem(QStringLiteral("missing"))));
        m_preferences->setString(QStringLiteral("themeMode"), QStringLiteral("ThemeMode.dark"));
        // Removing a key that does not exist must leave its neighbours in the same preferences
        // alone.
        QVERIFY(!syncWait(m_storage->removeItem(QStringLiteral("other"))));
        QVERIFY(m_preferences->contains(QStringLiteral("themeMode")));
    }

    void signOutRemovesTokensAfterAFailedStoreCall()
    {
        auto os = std::make_shared<QHash<QString, QString>>();
        auto keychain = std::make_shared<FlakyKeychain>(os);
        KeyringSessionStorage storage(m_preferences, keychain);
        const QString refresh = KeyringSessionStorage::userKey("client", "ann@example.com", "refreshToken");
        syncWait(storage.setItem(refresh, QStringLiteral("refresh-valid-for-weeks")));
        // Without the token in the store at this point, its absence at the end would prove
        // nothing.
        QVERIFY(os->contains(refresh));

        keychain->reachable = false; // one failed call: the rest of the run keeps tokens in memory
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No usable credential store"));
        // No idToken was ever stored, but the read still reaches the keychain and gets
        // NoBackendAvailable instead of EntryNotFound. That failure is what makes the storage stop
        // relying on the store.
        QVERIFY(!syncWait(storage.getItem(KeyringSessionStorage::userKey("client", "ann@example.com", "idToken"))));
        keychain->reachable = true;

        syncWait(storage.removeItem(refresh)); // the sign-out
        // The removal has to go to the credential store even though tokens are now kept in memory,
        // because the older token still lies there.
        QVERIFY(!os->contains(refresh));
        // The removal succeeded at once, so nothing is noted for a later start.
        QVERIFY(!m_preferences->contains(KeyringSessionStorage::pendingRemovalsKey()));
    }

    void tokensLeftByAnUnreachableStoreGoOnTheNextStart()
    {
        auto os = std::make_shared<QHash<QString, QString>>();
        const QString refresh = KeyringSessionStorage::userKey("client", "ann@example.com", "refreshToken");
        const QString access = KeyringSessionStorage::userKey("client", "ann@example.com", "accessToken");
        {
            // The inner scope is the first run. When it ends, the storage and its in-memory state
            // are gone, and only the hash and the preferences carry over.
            auto keychain = std::make_shared<FlakyKeychain>(os);
            KeyringSessionStorage storage(m_preferences, keychain);
            syncWait(storage.setItem(refresh, QStringLiteral("refresh-valid-for-weeks")));
            syncWait(storage.setItem(access, QStringLiteral("access")));
            keychain->reachable = false;
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No usable credential store"));
            // A single removal gives both warnings: the store is unusable, and a token has been
            // left in it.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be removed from the credential store"));
            syncWait(storage.removeItem(refresh));
            QVERIFY(os->contains(refresh));
            // Never read back in this run either.
            keychain->reachable = true;
            // The store is reachable and still holds the token, so the absent result has to come
            // from the storage remembering the removal.
            QVERIFY(!syncWait(storage.getItem(refresh)));
        }
        // The next start, with the store reachable again.
        auto keychain = std::make_shared<FlakyKeychain>(os);
        KeyringSessionStorage storage(m_preferences, keychain);
        // This storage has made no removal itself, so it can know of the outstanding one only
        // through the preferences.
        syncWait(storage.finishPendingRemovals());
        QVERIFY(!os->contains(refresh));
        QVERIFY(os->contains(access)); // only what the sign-out asked for
        // Once the work is done the note is deleted too, leaving nothing to repeat on a later
        // start.
        QVERIFY(!m_preferences->contains(KeyringSessionStorage::pendingRemovalsKey()));
    }

    // Storing a token under a key cancels the removal still owed for that key. Otherwise the
    // delayed removal would delete the token of the new sign-in.
    void aNewTokenIsNoLongerPendingRemoval()
    {
        auto os = std::make_shared<QHash<QString, QString>>();
        auto keychain = std::make_shared<FlakyKeychain>(os);
        KeyringSessionStorage storage(m_preferences, keychain);
        const QString refresh = KeyringSessionStorage::userKey("client", "ann@example.com", "refreshToken");
        syncWait(storage.setItem(refresh, QStringLiteral("old")));
        keychain->reachable = false;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No usable credential store"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be removed from the credential store"));
        syncWait(storage.removeItem(refresh));
        keychain->reachable = true;
        syncWait(storage.setItem(refresh, QStringLiteral("new"))); // signed in again
        QCOMPARE(syncWait(storage.getItem(refresh)), QJsonValue("new"));
        // With the old removal still noted, this call would take "new" away and the next
        // comparison would fail.
        syncWait(storage.finishPendingRemovals());
        QCOMPARE(syncWait(storage.getItem(refresh)), QJsonValue("new"));
    }

    void keyNames()
    {
        QCOMPARE(KeyringSessionStorage::lastUserKey("26chars"), QStringLiteral("CognitoIdentityServiceProvider.26chars.LastAuthUser"));
        QCOMPARE(KeyringSessionStorage::userKey("c", "a@b.c", "idToken"), QStringLiteral("CognitoIdentityServiceProvider.c.a@b.c.idToken"));
        QCOMPARE(KeyringSessionStorage::identityIdKey("eu-west-2:1"), QStringLiteral("aws.cognito.identity-id.eu-west-2:1"));
        QVERIFY(!KeyringSessionStorage::isSecretKey("CognitoIdentityServiceProvider.c.a.clockDrift"));
        QVERIFY(!KeyringSessionStorage::isSecretKey("CognitoIdentityServiceProvider.c.a.deviceKey"));
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCognitoStorage)
#include "tst_cognito_storage.moc"
