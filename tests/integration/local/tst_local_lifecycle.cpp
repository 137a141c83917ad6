// korvel-local as a process: its command line, deployment.json, the files it keeps, restarts
// on the same data directory, --seed-demo, clean stops and kill -9.
#include "cognito_test_client.h"
#include "local_deployment.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <csignal>

namespace {

const QString kPassword = QStringLiteral("Corr3ctHorse");
// Has no anchors of its own, so it can be built into longer patterns such as the one for
// identityPoolId.
const QString kUuid = QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");

// Content that is not a JSON object gives an empty object and no error, so reading a field from it
// yields an empty string.
QJsonObject readJson(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The local addresses (hex, as in /proc/net/tcp*) listening on port.
QStringList listeningAddresses(int port)
{
    QStringList out;
    // IPv4 and IPv6 sockets are listed in separate tables. Reading both catches a server that also
    // listens on an IPv6 address.
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file{QString::fromLatin1(table)};
        // The tcp6 table may be absent where IPv6 is switched off, and is then skipped.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // The fourth field is the socket state, and 0A means listening. The test also drops
            // the heading, which has "st" in that place, and the empty piece after the last
            // newline, which has too few fields.
            if (fields.size() < 4 || fields[3] != "0A")
                continue;
            // Address and port are both hexadecimal: 0100007F:1F90 is split into the address
            // 0100007F and port 0x1F90, which is 8080.
            const QList<QByteArray> local = fields[1].split(':');
            if (local.size() == 2 && local[1].toInt(nullptr, 16) == port)
                out << QString::fromLatin1(local[0]);
        }
    }
    return out;
}

} // namespace

// There are no data members: each slot makes its own deployment or process, so none depends on
// what another has left behind.
class LocalLifecycleTest : public QObject
{
    Q_OBJECT

private slots:
    void deploymentFileDescribesTheServer()
    {
        LocalDeployment local;
        QVERIFY2(local.start(), qPrintable(local.errorString()));
        QCOMPARE(local.deploymentFile(), QDir(local.dataDir()).filePath(QStringLiteral("deployment.json")));
        const QJsonObject d = local.deployment();
        const QString main = QStringLiteral("http://127.0.0.1:%1").arg(local.mainPort());
        // The bucket has no port setting of its own here; it is expected right after the main one.
        // With the main server on 8000 it would be 8001.
        QCOMPARE(local.bucketPort(), local.mainPort() + 1);
        // The values are regular expressions. Parts known exactly, such as the URLs, are escaped
        // so that their dots match only dots.
        const QMap<QString, QString> expected{
            {"userPoolId", "^eu-west-2_[0-9A-Za-z]+$"},
            {"appClientId", "^[a-z0-9]{26}$"},
            {"identityPoolId", "^eu-west-2:" + kUuid + "$"},
            {"cognitoIdpUrl", "^" + QRegularExpression::escape(main + "/") + "$"},
            {"cognitoIdentityUrl", "^" + QRegularExpression::escape(main + "/") + "$"},
            {"apiUrl", "^" + QRegularExpression::escape(main + "/graphql") + "$"},
            {"bucketUrl", QStringLiteral("^http://127\\.0\\.0\\.1:%1$").arg(local.mainPort() + 1)},
            {"pinpointUrl", "^" + QRegularExpression::escape(main) + "$"},
            {"pinpointAppId", "^[0-9a-f]{32}$"},
            {"notionApiUrl", "^" + QRegularExpression::escape(main) + "$"},
            {"notionClientId", "^" + kUuid + "$"},
            {"notionClientSecret", "^.{50}$"},
            {"notionRedirectUri", "^" + QRegularExpression::escape(main + "/notion-link/") + "$"},
            {"feedbackEmail", "^feedback@korvel\\.local$"},
        };
        // Both containers return their keys sorted, so the lists can be compared directly. A field
        // that is missing fails the test, and so does one that was added without an entry above.
        QCOMPARE(QStringList(d.keys()), QStringList(expected.keys()));
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            QVERIFY2(d.value(it.key()).isString(), qPrintable(it.key()));
            QVERIFY2(QRegularExpression(it.value()).match(d.value(it.key()).toString()).hasMatch(),
                     qPrintable(it.key() + " = " + d.value(it.key()).toString()));
        }
        // Both listeners on the loopback address only.
        for (int port : {local.mainPort(), local.bucketPort()})
            QCOMPARE(listeningAddresses(port), QStringList{QStringLiteral("0100007F")});
        QVERIFY(local.stop()); // SIGTERM: exit status 0
    }

    void commandLineRefusals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Ports end at 65535, so this is a valid number but not a valid port.
        QTest::newRow("port out of range") << QStringList{"--port", "70000"};
        QTest::newRow("port not a number") << QStringList{"--port", "http"};
        QTest::newRow("zero token lifetime") << QStringList{"--token-lifetime", "0"};
        QTest::newRow("demo without address") << QStringList{"--seed-demo", "demo"};
        QTest::newRow("unknown option") << QStringList{"--bind", "0.0.0.0"};
    }

    // Uses QProcess directly because the program is supposed to exit by itself instead of becoming
    // ready.
    void commandLineRefusals()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        QProcess process;
        process.start(LocalDeployment::executable(), QStringList{"--data", dir.path()} + arguments);
        // A server that accepted the arguments would keep running, and the wait would time out
        // here.
        QVERIFY(process.waitForFinished(15000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // Status 2 stands for a refused command line; a data directory already in use gives 1, as
        // oneServerPerDataDirectory() checks.
        QCOMPARE(process.exitCode(), 2);
        // The refusal has to come before anything is announced. A deployment.json left here would
        // describe a server that never ran.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("deployment.json"))));
    }

    void stopSignalsEndItCleanly_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void stopSignalsEndItCleanly()
    {
        QFETCH(int, signal);
        QTemporaryDir dir;
        QProcess process;
        process.start(LocalDeployment::executable(), {"--data", dir.path()});
        QVERIFY(process.waitForStarted(10000));
        // Waiting for the ready line makes sure the signal reaches a server that is up, and not
        // one still starting.
        QVERIFY(process.waitForReadyRead(30000));
        QVERIFY(process.readLine().startsWith("korvel-local ready: "));
        QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
        QVERIFY(process.waitForFinished(15000));
        // A process that does not handle these signals is ended by them, and QProcess reports that
        // as a crash. A normal exit therefore shows that the server caught the signal and shut
        // itself down.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }

    void oneServerPerDataDirectory()
    {
        QTemporaryDir dir;
        LocalDeployment first({}, dir.path());
        QVERIFY2(first.start(), qPrintable(first.errorString()));
        // The URL contains the first server's port, so it would change if the second process
        // overwrote the file.
        const QByteArray before = readJson(first.deploymentFile()).value("cognitoIdpUrl").toString().toUtf8();
        QProcess second;
        second.start(LocalDeployment::executable(), {"--data", dir.path()});
        QVERIFY(second.waitForFinished(15000));
        // The second process must give up by itself and say why, while the first goes on running.
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(second.readAllStandardError().contains("another korvel-local"));
        QCOMPARE(readJson(first.deploymentFile()).value("cognitoIdpUrl").toString().toUtf8(), before);
        first.kill(); // a stale lock does not block the next start
        QVERIFY2(first.start(), qPrintable(first.errorString()));
    }

    void restartKeepsEverything()
    {
        QTemporaryDir dir;
        // The options belong to the deployment object, so --seed-demo is passed on the second
        // start as well. That start has to notice the existing account and leave it alone.
        LocalDeployment local({QStringLiteral("--seed-demo"), QStringLiteral("demo@example.com")},
                              dir.path());
        QVERIFY2(local.start(), qPrintable(local.errorString()));
        const QJsonObject before = local.deployment();
        QVERIFY(local.consoleOutput().contains(QStringLiteral("demo account")));
        // The password is not chosen by the test. It is read from this file, and the console must
        // have shown the same one.
        const QJsonObject demo = readJson(dir.filePath(QStringLiteral("demo-account.json")));
        QCOMPARE(demo.value(QStringLiteral("email")).toString(), QStringLiteral("demo@example.com"));
        const QString demoPassword = demo.value(QStringLiteral("password")).toString();
        QVERIFY(local.consoleOutput().contains(demoPassword));

        SessionTokens tokens;
        QString identityId;
        {
            // Lives in its own block, so it is gone before the server stops. A new client is made
            // after the restart.
            CognitoTestClient client(local);
            QVERIFY(client.signIn(QStringLiteral("demo@example.com"), demoPassword).ok());
            bool ok = false;
            tokens = client.newUser(QStringLiteral("keeper@example.com"), kPassword, &ok);
            QVERIFY(ok);
            identityId = client
                             .identity(QStringLiteral("GetId"),
                                       {{"IdentityPoolId", client.identityPoolId()},
                                        {"Logins", QJsonObject{{client.loginProvider(), tokens.idToken}}}})
                             .body.value(QStringLiteral("IdentityId"))
                             .toString();
            QVERIFY(!identityId.isEmpty());
        }
        QVERIFY(local.stop());

        QVERIFY2(local.start(), qPrintable(local.errorString()));
        const QJsonObject after = local.deployment();
        // The fields that must survive are the ids, the secret and the feedback address. The URLs,
        // which contain the port, are not compared.
        for (const char *kept : {"userPoolId", "appClientId", "identityPoolId", "pinpointAppId",
                                 "notionClientId", "notionClientSecret", "feedbackEmail"})
            QCOMPARE(after.value(QLatin1String(kept)), before.value(QLatin1String(kept)));
        QVERIFY(!local.consoleOutput().contains(QStringLiteral("demo account"))); // nothing new
        // The file must be unchanged, and the sign-in further down checks that the password in it
        // still works.
        QCOMPARE(readJson(dir.filePath(QStringLiteral("demo-account.json"))), demo);

        CognitoTestClient client(local);
        QVERIFY(client.getUser(tokens.accessToken).ok()); // same signing key
        QVERIFY(client.refresh(tokens.refreshToken).ok());
        QVERIFY(client.signIn(QStringLiteral("demo@example.com"), demoPassword).ok());
        QVERIFY(client.signIn(QStringLiteral("keeper@example.com"), kPassword).ok());
        // The ID token dates from before the restart. It must still verify, and it must lead to
        // the identity linked to the user then.
        QCOMPARE(client
                     .identity(QStringLiteral("GetId"),
                               {{"IdentityPoolId", client.identityPoolId()},
                                {"Logins", QJsonObject{{client.loginProvider(), tokens.idToken}}}})
                     .body.value(QStringLiteral("IdentityId"))
                     .toString(),
                 identityId);
        QVERIFY(local.stop());

        const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
        for (const char *secret :
             {"token-signing-key.pem", "demo-account.json", "korvel-local.sqlite", "deployment.json"}) {
            // On Unix, QFile::permissions() also reports what the current user may do, in flags of
            // their own. The mask keeps only the read and write bits for owner, group and others.
            // Mode 0600 then equals ownerOnly, while 0644 leaves ReadGroup and ReadOther set and
            // fails.
            const auto permissions =
                QFile::permissions(dir.filePath(QLatin1String(secret))) &
                (ownerOnly | QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther);
            QCOMPARE(permissions, ownerOnly);
        }
    }

    void outboxRecordsEveryCode()
    {
        LocalDeployment local;
        QVERIFY2(local.start(), qPrintable(local.errorString()));
        CognitoTestClient client(local);
        QVERIFY(client.signUp(QStringLiteral("mail@example.com"), kPassword).ok());
        QVERIFY(client.confirm(QStringLiteral("mail@example.com")).ok());
        // The second code. Confirming the account must not write a line, so three requests leave
        // two entries.
        QVERIFY(client.idp(QStringLiteral("ForgotPassword"), {{"Username", "mail@example.com"}}).ok());
        QFile outbox(QDir(local.dataDir()).filePath(QStringLiteral("outbox.jsonl")));
        QVERIFY(outbox.open(QIODevice::ReadOnly));
        // The file ends in a newline, and without trimming the split would give an extra empty
        // entry.
        const QList<QByteArray> lines = outbox.readAll().trimmed().split('\n');
        // Ends the test on any other count, so the loop below cannot index past the list.
        QCOMPARE(lines.size(), 2);
        const QStringList kinds{QStringLiteral("confirm_sign_up"), QStringLiteral("forgot_password")};
        for (int i = 0; i < 2; ++i) {
            const QJsonObject mail = QJsonDocument::fromJson(lines[i]).object();
            QCOMPARE(mail.value(QStringLiteral("to")).toString(), QStringLiteral("mail@example.com"));
            QCOMPARE(mail.value(QStringLiteral("kind")).toString(), kinds[i]);
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{6}$"))
                        .match(mail.value(QStringLiteral("code")).toString())
                        .hasMatch());
            const QString at = mail.value(QStringLiteral("at")).toString();
            // The Z marks UTC, and parsing as ISODate respects it. The comparison with the current
            // UTC time therefore holds in any time zone.
            QVERIFY2(at.endsWith(u'Z'), qPrintable(at));
            const QDateTime when = QDateTime::fromString(at, Qt::ISODate);
            QVERIFY(when.isValid());
            // Allows two minutes in either direction.
            QVERIFY(qAbs(when.secsTo(QDateTime::currentDateTimeUtc())) < 120);
            QVERIFY(local.consoleOutput().contains(mail.value(QStringLiteral("code")).toString()));
        }
    }

    // Sends 60 sign-ups at once and kills the server after 15 successes. Those 15 must survive.
    // The others may be stored or not, but never in part.
    void killDuringTrafficLeavesAConsistentStore()
    {
        QTemporaryDir dir;
        LocalDeployment local({}, dir.path());
        QVERIFY2(local.start(), qPrintable(local.errorString()));
        // Addresses whose sign-up was answered with 200. Only these are promised to exist after
        // the kill.
        QStringList answered;
        {
            QNetworkAccessManager network;
            // Declared after the network manager, so it is destroyed first. As the context object
            // of the connections below, it takes the handlers with it before the unfinished
            // replies are torn down.
            QEventLoop loop;
            const QString clientId = local.deployment().value(QStringLiteral("appClientId")).toString();
            for (int i = 0; i < 60; ++i) {
                QNetworkRequest request(local.mainUrl());
                request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-amz-json-1.1");
                request.setRawHeader("X-Amz-Target", "AWSCognitoIdentityProviderService.SignUp");
                const QString email = QStringLiteral("rush%1@example.com").arg(i);
                QNetworkReply *reply = network.post(
                    request, QJsonDocument(QJsonObject{{"ClientId", clientId},
                                                       {"Username", email},
                                                       {"Password", kPassword},
                                                       {"UserAttributes",
                                                        QJsonArray{QJsonObject{{"Name", "preferred_username"},
                                                                               {"Value", "r"}}}}})
                                 .toJson());
                connect(reply, &QNetworkReply::finished, &loop, [&, reply, email] {
                    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
                        answered << email;
                    // Stops waiting at the fifteenth success. Replies already waiting to be
                    // handled may still add a few, which is why the check afterwards accepts more
                    // than 15.
                    if (answered.size() == 15)
                        loop.quit();
                });
            }
            // A limit in case too few sign-ups succeed. The loop then ends after 30 seconds and
            // the size check fails, instead of the test hanging.
            QTimer::singleShot(30000, &loop, &QEventLoop::quit);
            loop.exec();
            local.kill(); // in the middle of the remaining sign-ups
        }
        QVERIFY(answered.size() >= 15);
        {
            // Uses a named connection inside its own block. The database and query objects must be
            // gone before removeDatabase() is called, because Qt complains about a connection
            // still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            db.setDatabaseName(dir.filePath(QStringLiteral("korvel-local.sqlite")));
            QVERIFY(db.open());
            QSqlQuery query(db);
            // SQLite first recovers from any journal the killed process left, so this checks the
            // state a restarted server would see. A sound database gives the single row "ok".
            QVERIFY(query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next());
            QCOMPARE(query.value(0).toString(), QStringLiteral("ok"));
            // Every account came with its attributes and its code, or not at all.
            QVERIFY(query.exec(QStringLiteral(
                        "SELECT COUNT(*) FROM users WHERE sub NOT IN "
                        "(SELECT sub FROM user_codes) OR sub NOT IN "
                        "(SELECT sub FROM user_attributes WHERE name = 'preferred_username')")) &&
                    query.next());
            // Counts accounts that lack a code or the preferred_username attribute. Anything but
            // zero means that a sign-up was stored halfway.
            QCOMPARE(query.value(0).toInt(), 0);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));

        QVERIFY2(local.start(), qPrintable(local.errorString()));
        CognitoTestClient client(local);
        // Confirming needs both the account and its code, so each success here shows that the data
        // was stored before the 200 went out.
        for (const QString &email : std::as_const(answered)) {
            const AwsReply reply = client.confirm(email);
            QVERIFY2(reply.ok(), qPrintable(email + ": " + reply.describe()));
        }
        QVERIFY(client.signIn(answered.first(), kPassword).ok());
        // The recovered store must also take new accounts, not just serve the old ones.
        QVERIFY(client.signUp(QStringLiteral("after@example.com"), kPassword).ok());
    }
};

// These tests need an event loop for the network replies but no display, and QCoreApplication is
// enough for that.
QTEST_GUILESS_MAIN(LocalLifecycleTest)
#include "tst_local_lifecycle.moc"
