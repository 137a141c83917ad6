#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// Runs korvel-local for a test: on free ports of 127.0.0.1, with a fresh temporary data
// directory (or a given one, to test restarts). Stopped (SIGTERM) when destroyed.
//
//     LocalDeployment local({"--token-lifetime", "5"});
//     QVERIFY2(local.start(), qPrintable(local.errorString()));
//     const QString pool = local.deployment().value("userPoolId").toString();
class LocalDeployment
{
public:
    explicit LocalDeployment(QStringList extraArguments = {}, QString dataDir = {});
    ~LocalDeployment();
    LocalDeployment(const LocalDeployment &) = delete;
    LocalDeployment &operator=(const LocalDeployment &) = delete;

    // Starts the server and waits (at most 30 s) for its ready line. Can be called again
    // after stop() or kill() to restart on the same data directory and the same ports.
    bool start();
    // SIGTERM, then waits up to 15 s (SIGKILL after that). True when it exited cleanly
    // with status 0.
    bool stop();
    // SIGKILL, as a crash would.
    void kill();
    bool isRunning() const;

    QString errorString() const { return m_error; }
    QString dataDir() const { return m_dataDir; }
    QString deploymentFile() const { return m_deploymentFile; }
    QJsonObject deployment() const { return m_deployment; }
    int mainPort() const { return m_mainPort; }
    int bucketPort() const { return m_bucketPort; }
    QUrl mainUrl() const; // http://127.0.0.1:<mainPort>/
    // Everything the server printed since the last start() (stdout and stderr).
    QString consoleOutput() const;
    // The last code "mailed" to email (any letter case) of kind "confirm_sign_up" or
    // "forgot_password", from DIR/outbox.jsonl; empty when there is none.
    QString latestCode(const QString &email, const QString &kind) const;

    // Every event Pinpoint received, in the order they happened, as "<type>|<screen name,
    // error message or result>": "screen_view|library", "login|success".
    QStringList analyticsEvents() const;
    // The first of `expected` not found in `seen` after the ones before it, with what was
    // seen; empty when all were seen in that order (other events may come between).
    static QString firstMissingInOrder(const QStringList &seen, const QStringList &expected);

    // The account --seed-demo made: its e-mail address and password (empty before).
    std::pair<QString, QString> demoAccount() const;

    static QString executable();

private:
    QStringList m_arguments;
    std::unique_ptr<QTemporaryDir> m_ownDataDir;
    QTemporaryDir m_logDir;
    QString m_dataDir;
    QString m_logFile;
    int m_starts = 0;
    std::unique_ptr<QProcess> m_process;
    QString m_error;
    QString m_deploymentFile;
    QJsonObject m_deployment;
    int m_mainPort = 0;
    int m_bucketPort = 0;
};
