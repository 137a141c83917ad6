#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class HttpClient;
struct DeploymentSettings;

// The body of Notion's token request: {"code","grant_type","redirect_uri"} in this order.
struct TokenRequest
{
    QString code;
    QByteArray toJson(const QUrl &redirectUri) const;
};

// The integration's OAuth values, from the deployment settings only.
struct NotionOAuthClient
{
    QUrl apiUrl;
    QString clientId;
    QString clientSecret; // never logged
    QUrl redirectUri;

    static NotionOAuthClient fromDeployment(const DeploymentSettings &deployment);
    // The authorisation page with client_id, response_type, owner, redirect_uri and the
    // attempt's state (Notion sends it back with the code).
    QUrl authorizationUrl(const QString &state) const;
    QUrl tokenUrl() const;
    // "Basic " + base64 of "<client id>:<client secret>".
    QByteArray basicAuthorization() const;
    // Where Notion sends the browser back: same scheme, host, port and path as the
    // redirect URI (korvel-local serves Notion's pages on the same host).
    bool isRedirect(const QUrl &url) const;
    // Pages the link view may show: Notion's own (its API host, notion.so, notion.com and
    // their subdomains, over https or a loopback stand-in) and the redirect. Anything else
    // is opened in the system's browser.
    bool belongsToTheFlow(const QUrl &url) const;
    // A new state for one link attempt: 32 random bytes, base64url.
    static QString newState();
};

// Links and unlinks a Notion workspace: exchanges an authorisation code for a grant and
// keeps the grant as the JSON text of "custom:notion_auth".
class NotionService : public QObject
{
    Q_OBJECT

public:
    // Sets the attribute; false without a valid session. May throw.
    using AttributeWriter = std::function<QCoro::Task<bool>(QString value)>;

    NotionService(NotionOAuthClient client, std::shared_ptr<HttpClient> http, AttributeWriter writeAttribute,
                  QObject *parent = nullptr);

    const NotionOAuthClient &client() const { return m_client; }

    // True when the grant was stored. Every failure (transport, error status, a grant
    // missing a member, an error while storing) is logged and gives false.
    QCoro::Task<bool> enableSyncing(QString code);
    // Empties "custom:notion_auth"; false when that failed.
    QCoro::Task<bool> disableSyncing();

signals:
    // A code exchange has ended (stored or not): the user's grant may have changed.
    void syncingChanged();

private:
    static QCoro::Task<bool> exchange(NotionOAuthClient client, std::shared_ptr<HttpClient> http,
                                      AttributeWriter writeAttribute, QString code);

    NotionOAuthClient m_client;
    std::shared_ptr<HttpClient> m_http;
    AttributeWriter m_writeAttribute;
};
