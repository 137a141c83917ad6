/*
 * Drives CustomCognitoStorage over a preferences file and an in-memory credential store, then
 * looks into both to see where a value went. init builds all three anew before each test function
 * and each data row. syncWait turns the asynchronous results into plain values, so that the tests
 * read as a sequence of steps.
 */
#include "core/preferences_store.h"
#include "service/custom_cognito_storage.h"
#include "service/secret_store.h"

#include "sync_wait.h"
#include <QTemporaryDir>
#include <QTest>

// The session storage: JSON text of each value, tokens in the credential store only.
class TestCognitoStorage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Held here as well as by the storage, so that a test can plant raw text or look at a value
    // behind the storage's back.
    std::shared_ptr<PreferencesStore> m_preferences;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<CustomCognitoStorage> m_storage;

private slots:
    void init()
    {
        // Named after the test function, so the rows of one data-driven test open the same file.
        // Their keys differ, which keeps the rows apart.
        m_preferences = PreferencesStore::openFile(m_dir.filePath(QStringLiteral("%1.ini").arg(QTest::currentTestFunction())));
        m_secrets = std::make_shared<MemorySecretStore>();
        m_storage = std::make_unique<CustomCognitoStorage>(m_preferences, m_secrets);
    }

    // A string is stored with its JSON quotes. The drift "-3" therefore stays text and does not
    // come back as a number.
    void valuesAreKeptAsTheirJsonText_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("storedText");
        QTest::newRow("last user") << "CognitoIdentityServiceProvider.c.LastAuthUser" << QJsonValue("ann@example.com")
                                   << "\"ann@example.com\"";
        QTest::newRow("clock drift as text") << "CognitoIdentityServiceProvider.c.ann.clockDrift" << QJsonValue("-3")
                                             << "\"-3\"";
        QTest::newRow("identity id") << "aws.cognito.identity-id.eu-west-2:x" << QJsonValue("eu-west-2:abc")
                                     << "\"eu-west-2:abc\"";
    }

    void valuesAreKeptAsTheirJsonText()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        // setItem hands back the value it stored.
        QCOMPARE(syncWait(m_storage->setItem(key, value)), value);
        QTEST(*m_preferences->getString(key), "storedText");
        QCOMPARE(syncWait(m_storage->getItem(key)), value);
        // None of these keys names a token, so the credential store must stay empty.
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
        const QString key = CustomCognitoStorage::userKey("client", "ann@example.com", name);
        syncWait(m_storage->setItem(key, QStringLiteral("secret-token")));
        QVERIFY(m_secrets->contains(key));
        QVERIFY(!m_preferences->contains(key));
        // Looks at the bytes on disk as well as the keys. The file may not exist when nothing was
        // written to it, so failing to open it is no failure of the test.
        QFile file(m_dir.filePath(QStringLiteral("%1.ini").arg(QTest::currentTestFunction())));
        if (file.open(QIODevice::ReadOnly))
            QVERIFY(!file.readAll().contains("secret-token"));
        // Removing returns the old value, here fetched from the credential store.
        QCOMPARE(syncWait(m_storage->removeItem(key)), QJsonValue("secret-token"));
        QVERIFY(!m_secrets->contains(key));
    }

    // Unusable text is reported as absent but left in place, which is why the second read logs the
    // error again.
    void textThatIsNotJsonReadsAsAbsentAndIsLoggedOnEachRead()
    {
        const QString key = CustomCognitoStorage::lastUserKey("client");
        m_preferences->setString(key, QStringLiteral("ann@example.com")); // no quotes: not JSON
        for (int read = 0; read < 2; ++read) {
            // Covers a single message, so it is set again for each read.
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Error parsing shared preferences item into json"));
            QVERIFY(!syncWait(m_storage->getItem(key)));
        }
        // Two JSON values are not one value either.
        m_preferences->setString(key, QStringLiteral("\"a\",\"b\""));
        // Put between brackets, this text would parse as an array of two, so a reader that wraps a
        // bare value in that way must also check that exactly one came out.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Error parsing"));
        QVERIFY(!syncWait(m_storage->getItem(key)));
    }

    // An absent key gives an empty result, and its neighbours in the preferences survive.
    void removingAnAbsentItemRemovesNothing()
    {
        QVERIFY(!syncWait(m_storage->removeItem(QStringLiteral("missing"))));
        m_preferences->setString(QStringLiteral("themeMode"), QStringLiteral("ThemeMode.dark"));
        QVERIFY(!syncWait(m_storage->removeItem(QStringLiteral("other"))));
        QVERIFY(m_preferences->contains(QStringLiteral("themeMode")));
    }

    // Values are stored under these exact names; with any other spelling, sessions already saved
    // would no longer be found.
    void keyNames()
    {
        QCOMPARE(CustomCognitoStorage::lastUserKey("26chars"), QStringLiteral("CognitoIdentityServiceProvider.26chars.LastAuthUser"));
        QCOMPARE(CustomCognitoStorage::userKey("c", "a@b.c", "idToken"), QStringLiteral("CognitoIdentityServiceProvider.c.a@b.c.idToken"));
        QCOMPARE(CustomCognitoStorage::identityIdKey("eu-west-2:1"), QStringLiteral("aws.cognito.identity-id.eu-west-2:1"));
        // Clock drift and device key belong to the user's entries but are not tokens, so they do
        // not count as secret.
        QVERIFY(!CustomCognitoStorage::isSecretKey("CognitoIdentityServiceProvider.c.a.clockDrift"));
        QVERIFY(!CustomCognitoStorage::isSecretKey("CognitoIdentityServiceProvider.c.a.deviceKey"));
    }
};

QTEST_GUILESS_MAIN(TestCognitoStorage)
#include "tst_cognito_storage.moc"
