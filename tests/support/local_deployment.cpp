/*
 * Runs a korvel-local process for the tests and reads back what it leaves in its data folder.
 * start() launches it, waits for the ready line on its console and loads the deployment file named
 * there, from which the ports come; the URLs depend on that having succeeded. stop() and kill()
 * end the process but keep the data folder and the main port, so another start() continues with
 * the same state. The outbox, demo account and analytics readers open their files anew on each
 * call.
 */
#include "local_deployment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

LocalDeployment::LocalDeployment(QStringList extraArguments, QString dataDir)
    : m_arguments(std::move(extraArguments))
{
    if (dataDir.isEmpty()) {
        // A folder made here is removed together with this object; one passed in by the caller is
        // left in place.
        m_ownDataDir = std::make_unique<QTemporaryDir>();
        m_dataDir = m_ownDataDir->path();
    } else {
        m_dataDir = QDir(dataDir).absolutePath();
    }
}

LocalDeployment::~LocalDeployment()
{
    stop();
}

QString LocalDeployment::executable()
{
    return QStringLiteral(KORVEL_LOCAL_EXECUTABLE);
}

bool LocalDeployment::start()
{
    if (isRunning()) {
        m_error = QStringLiteral("korvel-local is already running");
        return false;
    }
    m_error.clear();
    // Each start gets its own log file. With a shared one, the ready line of an earlier run could
    // be taken for that of the new process.
    m_logFile = m_logDir.filePath(QStringLiteral("console-%1.log").arg(++m_starts));
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(m_logFile);
    // A restart takes the ports of the first start: clients that knew the server find it again.
    m_process->start(executable(), QStringList{QStringLiteral("--data"), m_dataDir, QStringLiteral("--port"),
                                               QString::number(m_mainPort)} +
                                       m_arguments);
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(executable(), m_process->errorString());
        return false;
    }
    const QString marker = QStringLiteral("korvel-local ready: ");
    const QDeadlineTimer deadline(30000);
    while (true) {
        const QString output = consoleOutput();
        const qsizetype at = output.indexOf(marker);
        const qsizetype end = at < 0 ? -1 : output.indexOf(u'\n', at);
        // True once both the marker and the line end after it are there, so a half-written path is
        // not taken. With "korvel-local ready: /tmp/d/deployment.json" at 0, the line ends at 42
        // and mid(20, 22) is the path.
        if (end > at) {
            m_deploymentFile = output.mid(at + marker.size(), end - at - marker.size()).trimmed();
            break;
        }
        if (m_process->state() == QProcess::NotRunning || deadline.hasExpired()) {
            m_error = QStringLiteral("korvel-local did not become ready:\n") + output;
            kill();
            return false;
        }
        // Serves as the pause between two looks at the log; it returns early when the process
        // exits and keeps state() up to date without an event loop.
        m_process->waitForFinished(20);
    }
    QFile file(m_deploymentFile);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read ") + m_deploymentFile;
        return false;
    }
    m_deployment = QJsonDocument::fromJson(file.readAll()).object();
    m_mainPort = QUrl(m_deployment.value(QStringLiteral("cognitoIdpUrl")).toString()).port();
    m_bucketPort = QUrl(m_deployment.value(QStringLiteral("bucketUrl")).toString()).port();
    // port() is -1 when the URL is missing or has no port.
    if (m_mainPort <= 0 || m_bucketPort <= 0) {
        m_error = QStringLiteral("deployment.json names no ports");
        return false;
    }
    return true;
}

// True means the process ended by itself with exit code 0, within 15 s if it was still running. It
// is false when nothing was started or the process had to be killed. The process object is kept,
// so a second call after a clean stop gives true again.
bool LocalDeployment::stop()
{
    if (!m_process)
        return false;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(15000)) {
            kill();
            return false;
        }
    }
    return m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
}

void LocalDeployment::kill()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    m_process->kill();
    // Waits for the end, so that a start() right afterwards does not find the old process still
    // running.
    m_process->waitForFinished(15000);
}

bool LocalDeployment::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

QUrl LocalDeployment::mainUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_mainPort));
}

QString LocalDeployment::consoleOutput() const
{
    QFile file(m_logFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString LocalDeployment::latestCode(const QString &email, const QString &kind) const
{
    QFile file(QDir(m_dataDir).filePath(QStringLiteral("outbox.jsonl")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString code;
    // The last matching line wins: with codes 111 and then 222 for one address and kind, the
    // result is 222. The address is compared without regard to case, the kind exactly.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject mail = QJsonDocument::fromJson(line).object();
        if (mail.value(QStringLiteral("to")).toString().compare(email, Qt::CaseInsensitive) == 0 &&
            mail.value(QStringLiteral("kind")).toString() == kind)
            code = mail.value(QStringLiteral("code")).toString();
    }
    return code;
}

std::pair<QString, QString> LocalDeployment::demoAccount() const
{
    QFile file(QDir(m_dataDir).filePath(QStringLiteral("demo-account.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject account = QJsonDocument::fromJson(file.readAll()).object();
    return {account.value(QStringLiteral("email")).toString(), account.value(QStringLiteral("password")).toString()};
}

QStringList LocalDeployment::analyticsEvents() const
{
    QList<std::pair<QString, QString>> seen; // time, event
    QFile file(m_dataDir + QStringLiteral("/pinpoint-events.jsonl"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject batch = QJsonDocument::fromJson(line)[QStringLiteral("BatchItem")].toObject();
        // Skips blank and unreadable lines; begin() below needs at least one entry.
        if (batch.isEmpty())
            continue;
        for (const QJsonValue &event : batch.begin()->toObject()[QStringLiteral("Events")].toObject()) {
            const QString type = event[QStringLiteral("EventType")].toString();
            const QJsonValue attributes = event[QStringLiteral("Attributes")];
            // The attribute shown depends on the event type: a screen_view of "Library" becomes
            // "screen_view|Library". A missing attribute leaves nothing after the bar.
            const QString what = attributes[type == QLatin1String("screen_view") ? QStringLiteral("screen_name")
                                            : type == QLatin1String("exception")  ? QStringLiteral("error_message")
                                                                                  : QStringLiteral("result")]
                                     .toString();
            seen.append({event[QStringLiteral("Timestamp")].toString(), type + u'|' + what});
        }
    }
    // A JSON object yields its events in key order, so the timestamps have to restore the
    // sequence. They are compared as text, which needs one common format; equal ones keep the
    // order they were read in.
    std::stable_sort(seen.begin(), seen.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList events;
    for (const auto &[time, event] : seen)
        events.append(event);
    return events;
}

// Other events may lie between the expected ones. With seen a, b, a, the expected a, a is found at
// 0 and 2 and gives an empty string, while b, b reports the second b.
QString LocalDeployment::firstMissingInOrder(const QStringList &seen, const QStringList &expected)
{
    qsizetype at = 0;
    for (const QString &event : expected) {
        at = seen.indexOf(event, at);
        if (at < 0)
            return event + QStringLiteral(" missing in order from: ") + seen.join(u' ');
        // Moves past the match, so that one seen event cannot satisfy two expected ones.
        ++at;
    }
    return {};
}
