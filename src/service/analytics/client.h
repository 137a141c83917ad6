#pragma once

#include "device_info.h"
#include "service/identity_sources.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <utility>

class Clock;
class HttpClient;
class UserService;

// Event attributes, in the order they were given.
using AnalyticsAttributes = QList<std::pair<QString, QString>>;

// Where analytics events go: the Pinpoint client, or a stand-in in tests.
class AnalyticsSink
{
public:
    virtual ~AnalyticsSink() = default;
    virtual QCoro::Task<> sendEvent(QString eventType, AnalyticsAttributes attributes, bool authChanged = false) = 0;
    virtual QCoro::Task<> sendScreenView(QString screenName) = 0;
    virtual QCoro::Task<> sendException(QString message) = 0;
};

// The identity service as analytics needs it.
struct AnalyticsIdentity
{
    CredentialsSource credentials; // the signed-in user's, or nothing
    GuestCredentialsSource guestCredentials;
    UserIdSource currentUserId;

    static AnalyticsIdentity of(UserService &service);
};

struct PinpointEndpoint
{
    QUrl url; // scheme and host (and port) of the Pinpoint endpoint
    QString appId;
};

// Sends usage events to Amazon Pinpoint PutEvents, one signed request per event, with the
// signed-in user's credentials or guest ones. One client per run: the session id and its
// start are fixed at construction. The credentials are fetched once and kept; a send with
// authChanged fetches them again, and so does any send once less than 60 s of them
// remain. When lookups overlap, only the one begun last becomes the signer, so a slow
// lookup from before a sign-out never signs later events. Nothing is queued, retried or
// stored. Always held by std::shared_ptr.
class AnalyticsClient : public AnalyticsSink, public std::enable_shared_from_this<AnalyticsClient>
{
public:
    // `deviceToken` is this installation's Pinpoint endpoint address.
    AnalyticsClient(QString deviceToken, AnalyticsIdentity identity, DeviceInfo device,
                    PinpointEndpoint endpoint, std::shared_ptr<HttpClient> http, std::shared_ptr<Clock> clock);
    ~AnalyticsClient() override;

    // Drops the event silently when there are no credentials at all. A failed credential
    // lookup ends the send with its error and keeps the cached credentials as they were.
    QCoro::Task<> sendEvent(QString eventType, AnalyticsAttributes attributes, bool authChanged = false) override;
    QCoro::Task<> sendScreenView(QString screenName) override;
    // Line feeds become "; ", then the text is cut to 1000 UTF-16 units.
    QCoro::Task<> sendException(QString message) override;

    QString sessionId() const { return m_sessionId; }
    QString sessionStartTimestamp() const { return m_sessionStart; }

    // The PutEvents body: keys in Pinpoint's documented order, as this app always sent them.
    // `happened` is the event's time, taken when it was asked to be sent.
    QByteArray generateRequestBody(const AnalyticsAttributes &attributes, const QString &eventType,
                                   const std::optional<QString> &userId, const QDateTime &happened) const;

    static QString exceptionText(QString message);
    // Local wall-clock time, "2024-03-05T14:07:09.123", microseconds only when not zero.
    static QString timestamp(const QDateTime &localTime);

private:
    QCoro::Task<std::optional<AwsCredentials>> getSigner();
    QUrl eventsUrl() const;

    QString m_deviceToken;
    AnalyticsIdentity m_identity;
    DeviceInfo m_device;
    PinpointEndpoint m_endpoint;
    std::shared_ptr<HttpClient> m_http;
    std::shared_ptr<Clock> m_clock;
    QString m_sessionId;
    QString m_sessionStart;
    std::optional<AwsCredentials> m_signer;
    quint64 m_lookupsBegun = 0;
};
