/*
 * Builds network access managers whose redirects stay on the same origin, in a plain and a
 * local-only kind. The local-only one hands local schemes to Qt and answers other requests with a
 * reply that has already failed, so nothing is sent for them. That reply announces its failure
 * from the event loop, once the caller has had the chance to connect to its signals.
 */
#include "network_factory.h"

#include "logging.h"

#include <QMutex>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QTimer>

namespace {

// A reply that is refused before anything is sent: it finishes, with its error, on the
// next turn of the event loop, as a network failure would.
class RefusedReply : public QNetworkReply
{
public:
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        open(QIODevice::ReadOnly);
        setError(QNetworkReply::ContentAccessDenied,
                 QStringLiteral("Korvel's user interface loads no %1 resources").arg(request.url().scheme()));
        // With this reply as the timer's context, one deleted before the next turn emits nothing.
        QTimer::singleShot(0, this, [this] {
            emit errorOccurred(QNetworkReply::ContentAccessDenied);
            setFinished(true);
            emit finished();
        });
    }

    // No transfer exists to stop; the scheduled finish still comes.
    void abort() override {}

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

// Goes by the scheme alone, so a relative URL, whose scheme is empty, does not count as local.
bool isLocal(const QUrl &url)
{
    static const QSet<QString> local{QStringLiteral("file"), QStringLiteral("qrc"), QStringLiteral("data"),
                                     QStringLiteral("assets"), QStringLiteral("content")};
    return local.contains(url.scheme().toLower());
}

// Hosts already named in the log: a page full of remote pictures gives one line per host.
bool firstRefusalOf(const QString &origin)
{
    // The QML engine may use its managers from several threads, and they all share this set.
    static QMutex mutex;
    static QSet<QString> logged;
    const QMutexLocker lock(&mutex);
    if (logged.contains(origin))
        return false;
    logged.insert(origin);
    return true;
}

class LocalOnlyAccessManager : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override
    {
        if (isLocal(request.url()))
            return QNetworkAccessManager::createRequest(operation, request, outgoingData);
        // Path and query stay out of the log, and ports of one host share a single line.
        const QString origin = request.url().scheme() + QStringLiteral("://") + request.url().host();
        if (firstRefusalOf(origin))
            qCWarning(lcApp).noquote() << "Refused a request of the user interface to" << origin
                                       << "(it reads local resources only)";
        return new RefusedReply(operation, request, this);
    }
};

} // namespace

// With a null parent the caller owns the manager, as HttpClient does through its unique_ptr.
QNetworkAccessManager *NetworkFactory::make(QObject *parent)
{
    auto *manager = new QNetworkAccessManager(parent);
    manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    return manager;
}

QNetworkAccessManager *NetworkFactory::makeLocalOnly(QObject *parent)
{
    auto *manager = new LocalOnlyAccessManager(parent);
    manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    return manager;
}
