/*
 * Carries an OAuth authorisation-code link from the first page to the stored grant. The client
 * part builds the addresses and the header and tells which pages belong to the flow; newState and
 * authorizationUrl start an attempt, and isRedirect recognises its end. The service part then
 * takes the code: exchange posts it to the token address, reads the answer as a NotionAuth and
 * hands its JSON text to the attribute writer. Unlinking writes an empty text through the same
 * writer.
 */
#include "notion_service.h"

#include "core/deployment_settings.h"
#include "core/http_client.h"
#include "core/logging.h"
#include "core/ordered_json.h"
#include "models/notion/notion_auth.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>

QByteArray TokenRequest::toJson(const QUrl &redirectUri) const
{
    // OAuth wants the same redirect URI here as in the authorisation request, so both places write
    // it in the fully encoded form.
    return OrderedJson::object({{QStringLiteral("code"), code},
                                {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                {QStringLiteral("redirect_uri"), redirectUri.toString(QUrl::FullyEncoded)}})
        .toJson();
}

NotionOAuthClient NotionOAuthClient::fromDeployment(const DeploymentSettings &deployment)
{
    return {deployment.notionApiUrl, deployment.notionClientId, deployment.notionClientSecret,
            deployment.notionRedirectUri};
}

namespace {
QUrl endpoint(const QUrl &apiUrl, const QString &path)
{
    QUrl url = apiUrl;
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + path);
    url.setQuery(QString());
    return url;
}
} // namespace

QUrl NotionOAuthClient::authorizationUrl(const QString &state) const
{
    QUrl url = endpoint(apiUrl, QStringLiteral("/v1/oauth/authorize"));
    const QByteArray redirect = QUrl::toPercentEncoding(redirectUri.toString(QUrl::FullyEncoded));
    url.setQuery(QStringLiteral("client_id=") + QString::fromUtf8(QUrl::toPercentEncoding(clientId))
                     + QStringLiteral("&response_type=code&owner=user&redirect_uri=") + QString::fromLatin1(redirect)
                     + QStringLiteral("&state=") + QString::fromUtf8(QUrl::toPercentEncoding(state)),
                 QUrl::StrictMode);
    return url;
}

QString NotionOAuthClient::newState()
{
    // Left uninitialised because the system's generator fills it all. 32 bytes give 43 characters
    // without the padding, all of them letters, digits, - or _, so the state passes through a URL
    // unchanged.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool NotionOAuthClient::belongsToTheFlow(const QUrl &url) const
{
    if (!url.isValid())
        return false;
    if (isRedirect(url) || url == QUrl(QStringLiteral("about:blank")))
        return true;
    const QString host = url.host().toLower();
    if (host == apiUrl.host().toLower() && url.scheme() == apiUrl.scheme() && url.port(-1) == apiUrl.port(-1))
        return true; // Notion's API host, or the local stand-in
    // Comes after the check of the API host, so an API URL over plain http still matches there;
    // the public domains below need https.
    if (url.scheme() != QLatin1String("https"))
        return false;
    for (const QLatin1String domain : {QLatin1String("notion.so"), QLatin1String("notion.com")}) {
        if (host == domain || host.endsWith(QLatin1Char('.') + domain))
            return true;
    }
    return false;
}

QUrl NotionOAuthClient::tokenUrl() const
{
    return endpoint(apiUrl, QStringLiteral("/v1/oauth/token"));
}

QByteArray NotionOAuthClient::basicAuthorization() const
{
    return QByteArrayLiteral("Basic ") + (clientId + QLatin1Char(':') + clientSecret).toUtf8().toBase64();
}

bool NotionOAuthClient::isRedirect(const QUrl &url) const
{
    return url.isValid() && url.scheme() == redirectUri.scheme() && url.host() == redirectUri.host()
        && url.port(-1) == redirectUri.port(-1) && url.path() == redirectUri.path();
}

NotionService::NotionService(NotionOAuthClient client, std::shared_ptr<HttpClient> http,
                             AttributeWriter writeAttribute, QObject *parent)
    : QObject(parent), m_client(std::move(client)), m_http(std::move(http)), m_writeAttribute(std::move(writeAttribute))
{
}

QCoro::Task<bool> NotionService::enableSyncing(QString code)
{
    // The service may be destroyed during the wait. The pointer is then null and the signal is
    // skipped, while the result, held in the coroutine's frame, still reaches the caller.
    QPointer<NotionService> self(this);
    QCoro::Task<bool> exchanging = exchange(m_client, m_http, m_writeAttribute, std::move(code));
    const bool stored = co_await std::move(exchanging);
    if (self)
        emit self->syncingChanged(); // whoever shows the user fetches it again, whichever screen asked
    co_return stored;
}

QCoro::Task<bool> NotionService::exchange(NotionOAuthClient client, std::shared_ptr<HttpClient> http,
                                          AttributeWriter writeAttribute, QString code)
{
    // Copies: the exchange finishes (or fails) on its own even when the screens are gone.

    QNetworkRequest request(client.tokenUrl());
    request.setRawHeader("content-type", "application/json");
    request.setRawHeader("Authorization", client.basicAuthorization());
    const QByteArray body = TokenRequest{code}.toJson(client.redirectUri); // named: GCC 12 loses co_await temporaries
    QCoro::Task<HttpResponse> posting = http->post(request, body);
    const HttpResponse response = co_await std::move(posting);
    if (!response.isSuccess()) {
        qCCritical(lcNotion).noquote() << "Failed to exchange auth code from notion api" << response.errorString;
        co_return false;
    }
    QString grant;
    try {
        const QJsonDocument document = QJsonDocument::fromJson(response.body);
        // Thrown to share the handler below with a grant that NotionAuth refuses. A body that is
        // not JSON ends here too, as it parses to a null document.
        if (!document.isObject())
            throw std::runtime_error("the answer is not a JSON object");
        // Stored as NotionAuth writes it and not as it came, so an answer that NotionAuth cannot
        // read never reaches the user's attribute.
        grant = QString::fromUtf8(NotionAuth::fromJson(document.object()).toJson().toJson());
    } catch (const std::exception &e) {
        qCCritical(lcNotion) << "Failed to read the grant from notion api:" << e.what();
        co_return false;
    }
    bool stored = false;
    try {
        // An OAuth code is good for one exchange, so after a failure from here on the user needs a
        // new code; sending this one again does not help.
        QCoro::Task<bool> storing = writeAttribute(grant);
        stored = co_await std::move(storing);
    } catch (const std::exception &e) {
        qCCritical(lcNotion) << "Failed to set notion auth attribute for cognito user:" << e.what();
        co_return false;
    }
    if (!stored)
        qCCritical(lcNotion) << "Failed to set notion auth attribute for cognito user";
    co_return stored;
}

QCoro::Task<bool> NotionService::disableSyncing()
{
    // A copy in this frame, since the service may be gone before the writer answers; a writer that
    // is a coroutine lambda also needs its function object to live through the wait. Nothing after
    // the await uses a member.
    const AttributeWriter writeAttribute = m_writeAttribute;
    try {
        QCoro::Task<bool> clearing = writeAttribute(QString());
        co_return co_await std::move(clearing);
    } catch (const std::exception &e) {
        qCCritical(lcNotion) << "Failed to clear notion auth attribute for cognito user:" << e.what();
        co_return false;
    }
}
