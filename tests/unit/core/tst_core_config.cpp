/*
 * Checks the settings the app needs at start: the platform it believes it runs on, the deployment
 * it talks to, the stored preferences, the supported locale and the flags of the web engine.
 * Deployment cases start from one valid JSON object, change a field or put a file beside it, then
 * look at the resulting settings or at the text of the DeploymentError. The preferences case
 * relies on a config home prepared before the application object exists. Environment variables,
 * application names and the default locale belong to the whole process, so a case that changes one
 * can affect those that run after it.
 */
#include "app/app_localizations.h"
#include "app/startup.h"
#include "core/deployment_settings.h"
#include "core/platform.h"
#include "core/preferences_store.h"
#include "file_modes.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Made on the first call and kept until the process ends, so initMain() and the later permission
// checks see the same folder. The folder is deleted when the static object is destroyed.
QTemporaryDir &configHome()
{
    static QTemporaryDir dir;
    return dir;
}

// Returns a fresh object on each call, so a test can change its copy without touching another's.
// The region stands before the underscore of userPoolId; pinpointUrl names a different one, so
// reading the region from the wrong field would show. The two Cognito URLs are left out on
// purpose: they are derived unless a test inserts them.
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

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills a
// table, and the slot of the same name then runs once for each row. initMain() has to be public
// and static because QTEST_GUILESS_MAIN calls it from outside, before there is an application or a
// test object.
class TestCoreConfig : public QObject
{
    Q_OBJECT

public:
    // The app's own store lives under a config home of the test's: an older version left
    // its folder and file readable by everyone there.
    static void initMain()
    {
        // The folder and file names must match the organization and application names that
        // preferencesStoreIsOwnerOnly() sets before it calls openOwn(); otherwise the store would
        // open another file and the value below would not be found.
        const QString folder = configHome().filePath("Korvel");
        QDir().mkpath(folder);
        // QTemporaryDir creates its folder for the owner alone. Opening it to 0755 gives the later
        // test a mode that would visibly change if the store restricted a folder that is not its
        // own.
        QFile::setPermissions(configHome().path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        QFile file(folder + "/Korvel.conf");
        file.open(QIODevice::WriteOnly);
        // The value read back later as "dark" proves that the store opened this existing file and
        // did not start an empty one.
        file.write("[General]\nthemeMode=dark\n");
        file.close();
        // Mode 0644, which opening the app's own store has to bring down to 0600.
        QFile::setPermissions(file.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        // Set before the application object exists, so a later lookup of the config home finds the
        // test's folder and the preferences of the person running the tests stay untouched.
        qputenv("XDG_CONFIG_HOME", configHome().path().toLocal8Bit());
    }

private slots:
    // The blanks and the capital in " Android " show that the value is trimmed and compared
    // without regard to case. The last row expects Linux as the real system, so it holds on a
    // Linux host.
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
        // The reset has to follow the change of the variable, so that current() answers for this
        // row and not with a platform settled earlier. The second reset, after the variable is
        // gone, does the same for the cases that follow.
        Platform::reset();
        QTEST(Platform::current(), "os");
        QTEST(Platform::currentName(), "name");
        qunsetenv("KORVEL_PLATFORM");
        Platform::reset();
    }

    // The pool id is split at its underscore: "eu-west-2_AbC123xyz" gives the region "eu-west-2"
    // and the pool name "AbC123xyz", and the region is then put into both Cognito host names.
    void deploymentDerivesRegionEndpointsAndBucketHost()
    {
        QJsonObject json = validDeployment();
        json.insert("bucketUrl", "http://127.0.0.1:9001");
        const auto settings = DeploymentSettings::fromJson(json, "test.json");
        QCOMPARE(settings.region(), QStringLiteral("eu-west-2"));
        QCOMPARE(settings.userPoolName(), QStringLiteral("AbC123xyz"));
        QCOMPARE(settings.cognitoIdpUrl, QUrl("https://cognito-idp.eu-west-2.amazonaws.com/"));
        QCOMPARE(settings.cognitoIdentityUrl, QUrl("https://cognito-identity.eu-west-2.amazonaws.com/"));
        // A port written in the URL is part of the bucket host; the https URL below names none, so
        // its host stands alone.
        QCOMPARE(settings.bucketHost(), QStringLiteral("127.0.0.1:9001"));
        QCOMPARE(DeploymentSettings::fromJson(validDeployment(), "x").bucketHost(),
                 QStringLiteral("korvel-library.s3.eu-west-2.amazonaws.com"));
    }

    // Each row spoils one field of a valid deployment and gives a word that the error must
    // contain. An Undefined value means that the field is left out.
    void unusableDeploymentNamesFileAndField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("why");
        QTest::newRow("missing") << "apiUrl" << QJsonValue(QJsonValue::Undefined) << "missing";
        QTest::newRow("not text") << "appClientId" << QJsonValue(12) << "text";
        // Without an underscore there is no part in front of it to take the region from.
        QTest::newRow("pool id without region") << "userPoolId" << QJsonValue("nounderscore") << "region";
        QTest::newRow("plain http to a remote host") << "apiUrl" << QJsonValue("http://api.example.com/graphql") << "loopback";
        QTest::newRow("not a URL") << "bucketUrl" << QJsonValue("korvel-library") << "URL";
        // The host is loopback here, yet the URL is refused: being on this machine excuses plain
        // http, not other schemes.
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
            // The file need not exist. fromJson() is handed the object itself, and the path is
            // there to be named in the message.
            DeploymentSettings::fromJson(json, "/etc/korvel/deployment.json");
            QFAIL("an unusable deployment was accepted");
        } catch (const DeploymentError &e) {
            const QString message = QString::fromUtf8(e.what());
            // All three parts are required, so that whoever reads the message knows which file to
            // open, which field to change and why.
            QVERIFY2(message.contains("/etc/korvel/deployment.json") && message.contains(field) && message.contains(why),
                     e.what());
        }
    }

    // The counterpart of the refused remote http row: the whole 127.x.x.x range counts as
    // loopback, as do the name localhost and the bracketed IPv6 address, with or without a port.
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
        // Has to come before the file is created below, as this is the case of a path that does
        // not exist.
        QVERIFY_THROWS_EXCEPTION(DeploymentError, DeploymentSettings::fromFile(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ not json");
        // Closing writes out the buffered text; fromFile() opens the path separately and could
        // otherwise find an empty file.
        file.close();
        try {
            DeploymentSettings::fromFile(path);
            QFAIL("bad JSON accepted");
        } catch (const DeploymentError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(path), e.what());
        }
    }

    // "Use demo account" is offered only for a deployment on this machine whose folder holds
    // korvel-local's demo account; a real deployment's folder is never searched for one.
    void demoAccountComesFromTheLocalDeploymentsFolder_data()
    {
        // An empty expectedEmail means that no demo account may be offered. A broken or incomplete
        // account file counts as none and raises no error.
        QTest::addColumn<bool>("local");
        QTest::addColumn<QByteArray>("accountFile"); // empty: no file
        QTest::addColumn<QString>("expectedEmail");
        QTest::newRow("local deployment with its demo account")
            << true << QByteArray(R"({"email":"demo@korvel.local","password":"Pw-1234567"})") << "demo@korvel.local";
        QTest::newRow("local deployment, no account file") << true << QByteArray() << "";
        QTest::newRow("local deployment, account file not JSON") << true << QByteArray("demo / pw") << "";
        QTest::newRow("local deployment, account without password")
            << true << QByteArray(R"({"email":"demo@korvel.local"})") << "";
        // The account file is the same as in the first row, so the addresses of the deployment
        // alone decide the different result.
        QTest::newRow("real deployment with an account file beside it")
            << false << QByteArray(R"({"email":"demo@korvel.local","password":"Pw-1234567"})") << "";
    }

    void demoAccountComesFromTheLocalDeploymentsFolder()
    {
        QFETCH(bool, local);
        QFETCH(QByteArray, accountFile);
        QFETCH(QString, expectedEmail);
        QTemporaryDir dir;
        QJsonObject json = validDeployment();
        if (local) {
            // The two Cognito URLs must be given here, since they would otherwise be derived from
            // the pool id and point to remote hosts. The Notion address stays remote, and the
            // deployment still counts as local.
            for (const char *field : {"cognitoIdpUrl", "cognitoIdentityUrl", "apiUrl", "bucketUrl", "pinpointUrl"})
                json.insert(field, "http://127.0.0.1:40123/");
        }
        QFile deployment(dir.filePath("deployment.json"));
        QVERIFY(deployment.open(QIODevice::WriteOnly));
        deployment.write(QJsonDocument(json).toJson());
        deployment.close();
        if (!accountFile.isEmpty()) {
            QFile account(dir.filePath("demo-account.json"));
            QVERIFY(account.open(QIODevice::WriteOnly));
            account.write(accountFile);
        }

        // The deployment is loaded from its file and not from the object, because the account is
        // looked for in the folder that file lies in.
        const auto demo = DemoAccount::of(DeploymentSettings::fromFile(deployment.fileName()));
        // A missing account becomes a null QString, which compares equal to the empty text of the
        // row.
        QCOMPARE(demo ? demo->email : QString(), expectedEmail);
        if (demo)
            QCOMPARE(demo->password, QStringLiteral("Pw-1234567"));
        // Settings made in code name no folder at all.
        QVERIFY(!DemoAccount::of(DeploymentSettings::fromJson(json, "x")));
    }

    // A build names no deployment of its own: without KORVEL_DEPLOYMENT or deployment.json
    // beside the executable it refuses to start and says how to give it one. No fixed
    // loopback port is compiled in for another user of the machine to take first.
    void withoutADeploymentFileKorvelIsNotConfigured()
    {
        // The shell that starts the tests may have this variable set, and load() would then find a
        // deployment.
        qunsetenv("KORVEL_DEPLOYMENT");
        // These two checks are preconditions: a deployment left beside the test executable or
        // built into its resources would make the result below say nothing about an unconfigured
        // build.
        QVERIFY(!QFile::exists(QDir(QCoreApplication::applicationDirPath()).filePath("deployment.json")));
        QVERIFY(!QFile::exists(":/korvel/deployment.json"));
        try {
            DeploymentSettings::load();
            QFAIL("a deployment was loaded although none was given");
        } catch (const DeploymentError &e) {
            const QString message = QString::fromUtf8(e.what());
            QCOMPARE(message, DeploymentSettings::notConfiguredMessage());
            for (const char *way : {"KORVEL_DEPLOYMENT", "deployment.json beside the Korvel executable", "scripts/run"})
                QVERIFY2(message.contains(QLatin1String(way)), way);
        }

        QTemporaryDir dir;
        // The name differs from deployment.json to show that the variable gives the path of a file
        // and not a folder to search.
        const QString path = dir.filePath("given.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(validDeployment()).toJson());
        file.close();
        // The same process has just failed to load a deployment, so this also shows that the
        // failure is not remembered and the variable is read again.
        qputenv("KORVEL_DEPLOYMENT", path.toLocal8Bit());
        QCOMPARE(DeploymentSettings::load().appClientId, QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
        qunsetenv("KORVEL_DEPLOYMENT");
    }

    // These rows are stricter than those for a file the user supplies: a loopback address is
    // refused in whichever field is tried here, and https does not excuse it.
    void compiledInDeploymentMustNotBeLoopback_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("url"); // empty: the file is missing
        QTest::addColumn<QString>("refusal"); // empty: accepted
        QTest::newRow("none compiled in") << "" << "" << "not configured";
        QTest::newRow("a real deployment") << "apiUrl" << "https://api.example.com/graphql" << "";
        QTest::newRow("local API port") << "apiUrl" << "http://127.0.0.1:8790/graphql" << "loopback";
        QTest::newRow("local bucket port") << "bucketUrl" << "http://127.0.0.1:8791" << "loopback";
        QTest::newRow("localhost identity") << "cognitoIdentityUrl" << "http://localhost:8790/" << "loopback";
        QTest::newRow("IPv6 loopback Notion") << "notionApiUrl" << "http://[::1]:8790" << "loopback";
        QTest::newRow("loopback over https") << "pinpointUrl" << "https://127.0.0.1:8790" << "loopback";
    }
    void compiledInDeploymentMustNotBeLoopback()
    {
        QFETCH(QString, field);
        QFETCH(QString, url);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        const QString path = dir.filePath("deployment.json");
        // Without a field no file is written, so fromBuiltIn() gets a path to nothing, as in a
        // build that has no deployment compiled in.
        if (!field.isEmpty()) {
            QJsonObject json = validDeployment();
            json.insert(field, url);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(json).toJson());
        }
        try {
            const auto settings = DeploymentSettings::fromBuiltIn(path);
            QVERIFY2(refusal.isEmpty(), "a loopback deployment was compiled in");
            // Reached by accepted rows, and it compares apiUrl whatever the row's field is. A new
            // accepted row therefore has to change apiUrl too, or this line needs to follow the
            // field.
            QCOMPARE(settings.apiUrl, QUrl(url));
        } catch (const DeploymentError &e) {
            const QString message = QString::fromUtf8(e.what());
            // A refusal must also name the variable, so the user learns how to supply a deployment
            // instead.
            QVERIFY2(!refusal.isEmpty() && message.contains(refusal) && message.contains("KORVEL_DEPLOYMENT"), e.what());
        }
    }

    // A value that cannot be read as the wanted type behaves like a missing key: the text "true"
    // is a boolean, while "maybe" gives an empty result and no error.
    void preferencesStoreReadsWrongTypesAsAbsent()
    {
        QTemporaryDir dir;
        const auto store = PreferencesStore::openFile(dir.filePath("p.ini"));
        store->setString("text", "true");
        store->setBool("flag", true);
        // QSettings takes a slash as the border between group and key. The key must come back from
        // keys() in one piece, and be removable by the same name.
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

    // The settings are their owner's alone: a folder the store makes is 0700, the file 0600
    // from its first write on; the app's own folder and file are restricted even when an
    // older version made them readable by all, but a folder the store did not make and that
    // is not the app's is left as it is.
    void preferencesStoreIsOwnerOnly()
    {
        QTemporaryDir dir;
        // None of the three nested folders exists yet, so the store has to make them all; the
        // outermost and the innermost are checked, as a mode set on the last one alone would leave
        // the others open.
        const QString made = dir.filePath("made/by/store");
        const auto fresh = PreferencesStore::openFile(made + "/p.ini");
        fresh->setString("themeMode", "dark");
        QCOMPARE(fileMode(dir.filePath("made")), 0700);
        QCOMPARE(fileMode(made), 0700);
        QCOMPARE(fileMode(made + "/p.ini"), 0600);
        fresh->setBool("eInkMode", true); // every later write keeps the mode
        QCOMPARE(fileMode(made + "/p.ini"), 0600);

        const QString shared = dir.filePath("shared");
        QVERIFY(QDir().mkdir(shared));
        QVERIFY(QFile::setPermissions(shared, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        QFile old(shared + "/p.ini");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        // Mode 0604 on a file that already exists: writing to it must tighten the file to 0600,
        // while its folder, made by the test, keeps 0755.
        QVERIFY(QFile::setPermissions(old.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        PreferencesStore::openFile(old.fileName())->setString("themeMode", "light");
        QCOMPARE(fileMode(old.fileName()), 0600);
        QCOMPARE(fileMode(shared), 0755);

        QCoreApplication::setOrganizationName("Korvel");
        QCoreApplication::setApplicationName("Korvel");
        // Nothing is written through this store, so opening and reading it must be enough to
        // restrict the folder and file that initMain() left open.
        const auto own = PreferencesStore::openOwn();
        QCOMPARE(own->getString("themeMode"), QStringLiteral("dark"));
        QCOMPARE(fileMode(configHome().filePath("Korvel")), 0700);
        QCOMPARE(fileMode(configHome().filePath("Korvel/Korvel.conf")), 0600);
        QCOMPARE(fileMode(configHome().path()), 0755); // not the app's
    }

    // British English is accepted although the supported list holds US English alone: the language
    // decides, not the country.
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
        // The flag is added at the end after one blank, with no leading blank when nothing was
        // given, and is not added twice.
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
        // Whether the user is root is passed in as an argument, so both branches can be tested
        // from an ordinary account.
        QTEST(Startup::webEngineFlags(flags, root), "chosen");
    }

    void appTitleIsEnglishWhateverTheSystemLanguage()
    {
        // German would show up in the title if it followed the default locale. The default stays
        // changed for the rest of the process; this slot is the last to run.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QVERIFY(AppLocalizations::install(*QCoreApplication::instance()));
        QCOMPARE(AppLocalizations::appTitle(), QStringLiteral("Korvel"));
    }
};

// A QCoreApplication is enough, so no display is needed. The moc file is included after the class
// because a Q_OBJECT class defined in a .cpp file needs its generated code in the same file.
QTEST_GUILESS_MAIN(TestCoreConfig)
#include "tst_core_config.moc"
