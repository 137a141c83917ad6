#include "app/app_localizations.h"
#include "app/startup.h"
#include "core/deployment_settings.h"
#include "core/platform.h"
#include "core/preferences_store.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

namespace {
QJsonObject validDeployment()
{
    return {{"userPoolId", "eu-west-2_AbC123xyz"},
            {"appClientId", "abcdefghijklmnopqrstuvwxyz"},
            {"identityPoolId", "eu-west-2:0bfebfbf-199b-42ce-ab76-ef84ce78940b"},
            {"apiUrl", "https://api.example.com/graphql"},
            {"bucketUrl", "https://korvel-library.s3.eu-west-2.amazonaws.com"},
            {"pinpointUrl", "https://pinpoint.us-east-1.amazonaws.com"},
            {"pinpointAppId", "0123456789abcdef0123456789abcdef"},
            {"notionApiUrl", "https://api.notion.com"},
            {"notionClientId", "id"},
            {"notionClientSecret", "secret"},
            {"notionRedirectUri", "https://korvel.example/notion-link/"},
            {"feedbackEmail", "f@example.com"}};
}
} // namespace

class TestCoreConfig : public QObject
{
    Q_OBJECT

private slots:
    void platformFollowsTheOverride_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<Platform::Os>("os");
        QTest::addColumn<QString>("name");
        QTest::newRow("windows") << QByteArray("windows") << Platform::Os::Windows << "windows";
        QTest::newRow("android, any case") << QByteArray(" Android ") << Platform::Os::Android << "android";
        QTest::newRow("macos") << QByteArray("macos") << Platform::Os::MacOS << "macos";
        QTest::newRow("unknown falls back to the OS") << QByteArray("amiga") << Platform::Os::Linux << "linux";
    }
    void platformFollowsTheOverride()
    {
        QFETCH(QByteArray, value);
        qputenv("KORVEL_PLATFORM", value);
        Platform::reset();
        QTEST(Platform::current(), "os");
        QTEST(Platform::currentName(), "name");
        qunsetenv("KORVEL_PLATFORM");
        Platform::reset();
    }

    void deploymentDerivesRegionEndpointsAndBucketHost()
    {
        QJsonObject json = validDeployment();
        json.insert("bucketUrl", "http://127.0.0.1:9001");
        const auto settings = DeploymentSettings::fromJson(json, "test.json");
        QCOMPARE(settings.region(), QStringLiteral("eu-west-2"));
        QCOMPARE(settings.userPoolName(), QStringLiteral("AbC123xyz"));
        QCOMPARE(settings.cognitoIdpUrl, QUrl("https://cognito-idp.eu-west-2.amazonaws.com/"));
        QCOMPARE(settings.cognitoIdentityUrl, QUrl("https://cognito-identity.eu-west-2.amazonaws.com/"));
        QCOMPARE(settings.bucketHost(), QStringLiteral("127.0.0.1:9001"));
        QCOMPARE(DeploymentSettings::fromJson(validDeployment(), "x").bucketHost(),
                 QStringLiteral("korvel-library.s3.eu-west-2.amazonaws.com"));
    }

    void unusableDeploymentNamesFileAndField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("why");
        QTest::newRow("missing") << "apiUrl" << QJsonValue(QJsonValue::Undefined) << "missing";
        QTest::newRow("not text") << "appClientId" << QJsonValue(12) << "text";
        QTest::newRow("pool id without region") << "userPoolId" << QJsonValue("nounderscore") << "region";
        QTest::newRow("plain http to a remote host") << "apiUrl" << QJsonValue("http://api.example.com/graphql") << "loopback";
        QTest::newRow("not a URL") << "bucketUrl" << QJsonValue("korvel-library") << "URL";
        QTest::newRow("ftp") << "pinpointUrl" << QJsonValue("ftp://127.0.0.1/") << "https";
    }
    void unusableDeploymentNamesFileAndField()
    {
        QFETCH(QString, field);
        QFETCH(QJsonValue, value);
        QFETCH(QString, why);
        QJsonObject json = validDeployment();
        if (value.isUndefined())
            json.remove(field);
        else
            json.insert(field, value);
        try {
            DeploymentSettings::fromJson(json, "/etc/korvel/deployment.json");
            QFAIL("an unusable deployment was accepted");
        } catch (const DeploymentError &e) {
            const QString message = QString::fromUtf8(e.what());
            QVERIFY2(message.contains("/etc/korvel/deployment.json") && message.contains(field) && message.contains(why),
                     e.what());
        }
    }

    void loopbackHttpIsAccepted_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("127.0.0.1") << "http://127.0.0.1:8790/graphql";
        QTest::newRow("127.9.9.9") << "http://127.9.9.9/graphql";
        QTest::newRow("localhost") << "http://localhost:1/graphql";
        QTest::newRow("::1") << "http://[::1]:8790/graphql";
    }
    void loopbackHttpIsAccepted()
    {
        QFETCH(QString, url);
        QJsonObject json = validDeployment();
        json.insert("apiUrl", url);
        QCOMPARE(DeploymentSettings::fromJson(json, "x").apiUrl, QUrl(url));
    }

    void deploymentFileErrorsAreClear()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("deployment.json");
        QVERIFY_THROWS_EXCEPTION(DeploymentError, DeploymentSettings::fromFile(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ not json");
        file.close();
        try {
            DeploymentSettings::fromFile(path);
            QFAIL("bad JSON accepted");
        } catch (const DeploymentError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(path), e.what());
        }
    }

    void builtInDeploymentIsUsable()
    {
        qunsetenv("KORVEL_DEPLOYMENT");
        const auto settings = DeploymentSettings::load();
        QVERIFY(!settings.appClientId.isEmpty());
        QCOMPARE(settings.region(), QStringLiteral("eu-west-2"));
    }

    void preferencesStoreReadsWrongTypesAsAbsent()
    {
        QTemporaryDir dir;
        const auto store = PreferencesStore::openFile(dir.filePath("p.ini"));
        store->setString("text", "true");
        store->setBool("flag", true);
        store->setString("slash/key", "kept flat");
        QCOMPARE(store->getBool("text"), true); // text-based stores give booleans back as text
        QCOMPARE(store->getBool("flag"), true);
        QVERIFY(!store->getBool("missing"));
        store->setString("notBool", "maybe");
        QVERIFY(!store->getBool("notBool"));
        QCOMPARE(store->getString("slash/key"), QStringLiteral("kept flat"));
        QVERIFY(store->keys().contains("slash/key"));
        store->remove("slash/key");
        QVERIFY(!store->contains("slash/key"));
    }

    void onlyEnglishIsSupported_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("supported");
        QTest::newRow("en_US") << "en_US" << true;
        QTest::newRow("en_GB") << "en_GB" << true;
        QTest::newRow("de_DE") << "de_DE" << false;
        QTest::newRow("iw reads as Hebrew") << "iw" << false;
    }
    void onlyEnglishIsSupported()
    {
        QFETCH(QString, locale);
        QTEST(AppLocalizations::isSupported(QLocale(locale)), "supported");
        QCOMPARE(AppLocalizations::supportedLocales(), QList<QLocale>{QLocale(QLocale::English, QLocale::UnitedStates)});
    }

    // As root, Chromium will not start its sandboxed processes and the app would die on
    // the first reader page: the web views then run without the sandbox.
    void webEngineFlagsAsRoot_data()
    {
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<bool>("root");
        QTest::addColumn<QByteArray>("chosen");
        QTest::newRow("user: as given") << QByteArray("--disable-gpu") << false << QByteArray("--disable-gpu");
        QTest::newRow("root: added") << QByteArray() << true << QByteArray("--no-sandbox");
        QTest::newRow("root: added to others") << QByteArray("--disable-gpu") << true
                                               << QByteArray("--disable-gpu --no-sandbox");
        QTest::newRow("root: already there") << QByteArray("--no-sandbox --disable-gpu") << true
                                             << QByteArray("--no-sandbox --disable-gpu");
    }
    void webEngineFlagsAsRoot()
    {
        QFETCH(QByteArray, flags);
        QFETCH(bool, root);
        QTEST(Startup::webEngineFlags(flags, root), "chosen");
    }

    void appTitleIsEnglishWhateverTheSystemLanguage()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QVERIFY(AppLocalizations::install(*QCoreApplication::instance()));
        QCOMPARE(AppLocalizations::appTitle(), QStringLiteral("Korvel"));
    }
};

QTEST_GUILESS_MAIN(TestCoreConfig)
#include "tst_core_config.moc"
