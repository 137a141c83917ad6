/*
 * Sends analytics events to a Pinpoint endpoint as signed HTTP requests, one event per request.
 * sendScreenView and sendException only build attributes for sendEvent, which finds credentials,
 * looks up the user, builds the JSON body, signs it and posts it. Credentials are kept in m_signer
 * between events and fetched through getSigner when missing, nearly expired or made stale by an
 * authentication change. Without usable credentials the event is dropped. The coroutines use
 * shared_from_this, so a client must be owned by a shared_ptr before it sends.
 */
#include "client.h"

#include "signing/aws_crypto.h"
#include "aws/cognito_user.h"
#include "core/clock.h"
#include "core/http_client.h"
#include "core/logging.h"
#include "core/ordered_json.h"

#include <QNetworkRequest>
#include <QUuid>

namespace {

const QString kRegion = QStringLiteral("us-east-1");
const QString kService = QStringLiteral("mobiletargeting");
constexpr qsizetype kMaxExceptionLength = 1000;

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// All three parts are required, so credentials without a session token are refused as well.
bool canSign(const AwsCredentials &credentials)
{
    return !credentials.accessKeyId.isEmpty() && !credentials.secretAccessKey.isEmpty() &&
           !credentials.sessionToken.isEmpty();
}

} // namespace

AnalyticsIdentity AnalyticsIdentity::of(UserService &service)
{
    return {IdentitySources::credentials(service), IdentitySources::guestCredentials(service),
            IdentitySources::currentUserId(service)};
}

// The session id and start time are set once, so all events of one client belong to one session.
// m_sessionStart reads the member m_clock because the parameter has been moved from by then, so
// m_clock must be declared before m_sessionStart.
AnalyticsClient::AnalyticsClient(QString deviceToken, AnalyticsIdentity identity,
                                 DeviceInfo device, PinpointEndpoint endpoint, std::shared_ptr<HttpClient> http,
                                 std::shared_ptr<Clock> clock)
    : m_deviceToken(std::move(deviceToken)), m_identity(std::move(identity)), m_device(std::move(device)),
      m_endpoint(std::move(endpoint)), m_http(std::move(http)), m_clock(std::move(clock)), m_sessionId(newUuid()),
      m_sessionStart(timestamp(m_clock->now()))
{
}

AnalyticsClient::~AnalyticsClient() = default;

// Local time with milliseconds and no zone suffix; a UTC value is converted first.
QString AnalyticsClient::timestamp(const QDateTime &localTime)
{
    return localTime.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Line breaks are replaced before the cut because each one grows by a character: a message of 1000
// characters with one line break becomes 1001 and is then cut back to 1000.
QString AnalyticsClient::exceptionText(QString message)
{
    message.replace(QLatin1Char('\n'), QStringLiteral("; "));
    if (message.size() > kMaxExceptionLength)
        message.truncate(kMaxExceptionLength);
    return message;
}

QUrl AnalyticsClient::eventsUrl() const
{
    QUrl url = m_endpoint.url;
    QString base = url.path();
    // Trailing slashes are removed so that the joined path has no double slash: a base path of "/"
    // becomes empty and "/x//" becomes "/x".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + QStringLiteral("/v1/apps/") + m_endpoint.appId + QStringLiteral("/events"));
    return url;
}

QByteArray AnalyticsClient::generateRequestBody(const AnalyticsAttributes &attributes, const QString &eventType,
                                                const std::optional<QString> &userId, const QDateTime &happened) const
{
    const QString &token = m_deviceToken;

    OrderedJson demographic = OrderedJson::object();
    demographic.insert(QStringLiteral("Locale"), m_device.localeName);
    demographic.insert(QStringLiteral("AppVersion"), m_device.appVersion);
    demographic.insert(QStringLiteral("Platform"), m_device.platformName);
    demographic.insert(QStringLiteral("PlatformVersion"), m_device.platformVersion);
    // Make and model are optional, and a missing one leaves its key out instead of sending an
    // empty value.
    if (m_device.make)
        demographic.insert(QStringLiteral("Make"), *m_device.make);
    if (m_device.model)
        demographic.insert(QStringLiteral("Model"), *m_device.model);

    OrderedJson endpoint = OrderedJson::object();
    endpoint.insert(QStringLiteral("Address"), token);
    endpoint.insert(QStringLiteral("Demographic"), demographic);
    endpoint.insert(QStringLiteral("ChannelType"), QStringLiteral("PUSH"));
    // With no signed-in user the endpoint carries no User object, and the event is tied to the
    // device token alone.
    if (userId) {
        OrderedJson user = OrderedJson::object();
        user.insert(QStringLiteral("UserId"), *userId);
        endpoint.insert(QStringLiteral("User"), user);
    }

    OrderedJson session = OrderedJson::object();
    session.insert(QStringLiteral("Id"), m_sessionId);
    session.insert(QStringLiteral("StartTimestamp"), m_sessionStart);
    OrderedJson attributeObject = OrderedJson::object();
    for (const auto &[name, value] : attributes)
        attributeObject.insert(name, value);

    OrderedJson event = OrderedJson::object();
    event.insert(QStringLiteral("AppPackageName"), m_device.packageName);
    event.insert(QStringLiteral("AppVersionCode"), m_device.appVersion);
    event.insert(QStringLiteral("AppTitle"), QStringLiteral("korvel_app"));
    event.insert(QStringLiteral("EventType"), eventType);
    event.insert(QStringLiteral("Timestamp"), timestamp(happened));
    event.insert(QStringLiteral("Session"), session);
    event.insert(QStringLiteral("Attributes"), attributeObject);
    OrderedJson events = OrderedJson::object();
    // The events object is keyed by event id, so each event gets a fresh UUID.
    events.insert(newUuid(), event);

    OrderedJson batch = OrderedJson::object();
    batch.insert(QStringLiteral("Endpoint"), endpoint);
    batch.insert(QStringLiteral("Events"), events);
    OrderedJson batchItem = OrderedJson::object();
    // The batch is keyed by the same token that the endpoint carries as its Address.
    batchItem.insert(token, batch);
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("BatchItem"), batchItem);
    return body.toJson();
}

QCoro::Task<std::optional<AwsCredentials>> AnalyticsClient::getSigner()
{
    // Keeps the client alive while the lookups are awaited, even if its last outside owner lets
    // go.
    const auto self = shared_from_this();
    for (int attempt = 1;; ++attempt) {
        try {
            std::optional<AwsCredentials> credentials = co_await m_identity.credentials();
            // Guest credentials are tried only when the first lookup returns nothing. Credentials
            // that are present but incomplete do not lead to the guest lookup; they end in no
            // signer.
            if (!credentials)
                credentials = co_await m_identity.guestCredentials();
            if (!credentials || !canSign(*credentials))
                co_return std::nullopt;
            co_return credentials;
        } catch (const SessionError &e) {
            // Signed in or out while the credentials were fetched: the event is the app's,
            // not the session's, so it asks once more under the session there is now.
            if (attempt == 2)
                throw;
            qCDebug(lcAnalytics) << "The session changed during a credential lookup; asking again:" << e.what();
        }
    }
}

QCoro::Task<> AnalyticsClient::sendEvent(QString eventType, AnalyticsAttributes attributes, bool authChanged)
{
    const auto self = shared_from_this();
    const QDateTime happened = m_clock->now(); // not when the lookups below answer
    // Works on a copy, because another event may replace m_signer while this one is suspended.
    std::optional<AwsCredentials> signer = m_signer;
    // Credentials with less than a minute left are renewed early, so they do not run out on the
    // way: 59,999 ms left starts a lookup, 60,000 ms does not.
    const bool expiring = signer && signer->expirationMillis - m_clock->now().toMSecsSinceEpoch() < 60'000;
    if (authChanged || !signer || expiring) {
        const quint64 lookup = ++m_lookupsBegun;
        signer = co_await getSigner();
        // Only the lookup begun last may fill the cache. If lookup 1 is slow and a sign-in starts
        // lookup 2, a late answer to 1 still signs its own event but does not overwrite the newer
        // credentials. An empty answer is stored too, which makes the next event look again.
        if (lookup == m_lookupsBegun)
            m_signer = signer;
    }
    if (!signer)
        co_return;
    const AwsCredentials credentials = *signer;
    const QDateTime now = m_clock->now();
    const std::optional<QString> userId = co_await m_identity.currentUserId();

    // The same bytes are hashed, signed and posted, so the body must not be built again or altered
    // after this line. It carries the time the event happened, while the signature uses the later
    // time in now.
    const QByteArray body = generateRequestBody(attributes, eventType, userId, happened);
    QNetworkRequest request(eventsUrl());
    request.setRawHeader("Content-Type", "application/x-amz-json-1.1");
    request.setRawHeader("X-Amz-Content-Sha256", AwsCrypto::sha256Hex(body).toLatin1());
    SigV4::sign(request, "POST", body, credentials, kRegion, kService, now);
    const HttpResponse response = co_await m_http->post(request, body);
    // A refused event is only logged at debug level; it is neither queued nor sent again.
    if (!response.isSuccess())
        qCDebug(lcAnalytics) << "Pinpoint did not take the event" << eventType << response.status << response.errorString;
}

QCoro::Task<> AnalyticsClient::sendScreenView(QString screenName)
{
    AnalyticsAttributes attributes{{QStringLiteral("screen_name"), screenName}};
    return sendEvent(QStringLiteral("screen_view"), std::move(attributes));
}

QCoro::Task<> AnalyticsClient::sendException(QString message)
{
    // The text is shortened to a single line here, before it becomes an attribute.
    AnalyticsAttributes attributes{{QStringLiteral("error_message"), exceptionText(std::move(message))}};
    return sendEvent(QStringLiteral("exception"), std::move(attributes));
}
