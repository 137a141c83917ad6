// `cmake --install` of the build tree into a temporary prefix: the executable, its reader
// pages, desktop entry, icons, metainfo, licence and notices land in the standard places,
// and the installed executable starts from there against korvel-local: it draws its
// first frame and exits cleanly when asked, and its sign-in gate comes up (the gate's
// "home" screen view reaches korvel-local's Pinpoint).
#include "core/clock.h"
#include "core/deployment_settings.h"
#include "core/http_client.h"
#include "core/preferences_store.h"
#include "local_deployment.h"
#include "service/secret_store.h"
#include "service/user_service.h"
#include "sync_wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestInstalledApp : public QObject
{
    Q_OBJECT

    QTemporaryDir m_prefix;
    QTemporaryDir m_work; // the installed app's working directory: not the build tree

    QString installed(const QString &path) const { return QDir(m_prefix.path()).filePath(path); }

    QProcessEnvironment appEnvironment(const LocalDeployment &local, bool exitAfterFirstFrame) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KORVEL_DEPLOYMENT"), local.deploymentFile());
        if (exitAfterFirstFrame)
            env.insert(QStringLiteral("KORVEL_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
        // As an installed app is started: no development overrides, nothing found by path.
        env.remove(QStringLiteral("KORVEL_PLATFORM"));
        env.remove(QStringLiteral("QML_IMPORT_PATH"));
        env.remove(QStringLiteral("QML2_IMPORT_PATH"));
        return env;
    }

    int homeViews(const LocalDeployment &local) const
    {
        QFile events(QDir(local.dataDir()).filePath(QStringLiteral("pinpoint-events.jsonl")));
        if (!events.open(QIODevice::ReadOnly))
            return 0;
        return int(events.readAll().count("\"screen_name\":\"home\""));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_prefix.isValid());
        QVERIFY(m_work.isValid());
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(KORVEL_CMAKE), {QStringLiteral("--install"), QStringLiteral(KORVEL_BUILD_DIR),
                                                     QStringLiteral("--prefix"), m_prefix.path()});
        QVERIFY(install.waitForFinished(60000));
        QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
                 install.readAll().constData());
    }

    void installedFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("executable") << "bin/korvel";
        QTest::newRow("book reader page") << "share/korvel/assets/epub-reader/index.html";
        QTest::newRow("book reader script") << "share/korvel/assets/epub-reader/reader.js";
        QTest::newRow("document reader page") << "share/korvel/assets/pdf-reader/index.html";
        QTest::newRow("document reader script") << "share/korvel/assets/pdf-reader/reader.js";
        QTest::newRow("desktop entry") << "share/applications/com.korvel.Korvel.desktop";
        QTest::newRow("metainfo") << "share/metainfo/com.korvel.Korvel.metainfo.xml";
        QTest::newRow("icon") << "share/icons/hicolor/256x256/apps/com.korvel.Korvel.png";
        QTest::newRow("scalable icon") << "share/icons/hicolor/scalable/apps/com.korvel.Korvel.svg";
        QTest::newRow("licence") << "share/doc/korvel/LICENSE";
        QTest::newRow("notices") << "share/doc/korvel/THIRD_PARTY_NOTICES";
    }
    void installedFiles()
    {
        QFETCH(QString, path);
        const QFileInfo file(installed(path));
        QVERIFY2(file.isFile(), qPrintable(path + " is not installed"));
        QVERIFY(file.size() > 0);
    }

    void desktopEntryMatchesTheInstalledNames()
    {
        QFile entry(installed("share/applications/com.korvel.Korvel.desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
        const QList<QByteArray> lines = entry.readAll().split('\n');
        QVERIFY(lines.contains("Exec=korvel"));               // the executable in bin/
        QVERIFY(lines.contains("Icon=com.korvel.Korvel"));    // the icon's name in hicolor
        QVERIFY(lines.contains("StartupWMClass=Korvel"));     // the application name (X11 class)
        QCOMPARE(QImage(installed("share/icons/hicolor/256x256/apps/com.korvel.Korvel.png")).size(), QSize(256, 256));
        QVERIFY(QFileInfo(installed("bin/korvel")).isExecutable());
    }

    void installedAppStarts()
    {
        LocalDeployment local;
        QVERIFY2(local.start(), qPrintable(local.errorString()));

        // Asked to stop after its first frame: it draws one and exits cleanly.
        QProcess once;
        once.setProcessEnvironment(appEnvironment(local, true));
        once.setWorkingDirectory(m_work.path());
        once.start(installed("bin/korvel"), {});
        QVERIFY2(once.waitForStarted(10000), qPrintable(once.errorString()));
        QVERIFY(once.waitForFinished(60000));
        const QByteArray output = once.readAllStandardOutput();
        const QByteArray errors = once.readAllStandardError();
        QVERIFY2(output.split('\n').contains("first-frame"), (output + errors).constData());
        QCOMPARE(once.exitStatus(), QProcess::NormalExit);
        QVERIFY2(once.exitCode() == 0, errors.constData());

        // Left running: the signed-out gate is built and reports its screen view.
        const int before = homeViews(local);
        QProcess app;
        app.setProcessEnvironment(appEnvironment(local, false));
        app.setWorkingDirectory(m_work.path());
        app.start(installed("bin/korvel"), {});
        QVERIFY2(app.waitForStarted(10000), qPrintable(app.errorString()));
        const bool gate = QTest::qWaitFor([&] { return homeViews(local) > before; }, 30000);
        app.terminate();
        if (!app.waitForFinished(10000)) {
            app.kill();
            app.waitForFinished(5000);
        }
        QVERIFY2(gate, app.readAllStandardError().constData());
    }

    // Signed in on an earlier run: the next start restores the session from the keyring
    // (while its window already shows the gate's progress) and goes on to the library,
    // never showing the sign-in choices.
    void installedAppRestoresTheSession()
    {
        LocalDeployment local{{QStringLiteral("--seed-demo"), QStringLiteral("demo@korvel.local")}};
        QVERIFY2(local.start(), qPrintable(local.errorString()));
        QCoreApplication::setOrganizationName(QStringLiteral("Korvel")); // the app's own preferences
        QCoreApplication::setApplicationName(QStringLiteral("Korvel"));
        {
            const auto [email, password] = local.demoAccount();
            UserService users(DeploymentSettings::fromFile(local.deploymentFile()), HttpClient::forThisThread(),
                              PreferencesStore::openOwn(), std::make_shared<KeychainSecretStore>(), Clock::system());
            QVERIFY(syncWait(users.login(email, password)));
            QVERIFY(!users.sessionLastsForThisRunOnly());
        }

        QProcess app;
        app.setProcessEnvironment(appEnvironment(local, false));
        app.setWorkingDirectory(m_work.path());
        app.start(installed("bin/korvel"), {});
        QVERIFY2(app.waitForStarted(10000), qPrintable(app.errorString()));
        const auto shown = [&](const QString &screen) {
            return local.analyticsEvents().contains(QStringLiteral("screen_view|") + screen);
        };
        const bool library = QTest::qWaitFor([&] { return shown(QStringLiteral("library")); }, 30000);
        app.terminate();
        if (!app.waitForFinished(10000)) {
            app.kill();
            app.waitForFinished(5000);
        }
        QVERIFY2(library, app.readAllStandardError().constData());
        QVERIFY(!shown(QStringLiteral("home")));
    }
};

QTEST_GUILESS_MAIN(TestInstalledApp)
#include "tst_installed_app.moc"
