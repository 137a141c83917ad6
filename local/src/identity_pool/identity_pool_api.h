#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

class CredentialsRegistry;
class HttpRouter;
class Store;
class TokenService;
struct DeploymentConfig;

// The Cognito identity pool ("AWSCognitoIdentityService.GetId" and
// ".GetCredentialsForIdentity" on POST /). Guests get a new unauthenticated identity per
// GetId; a user pool user (Logins = {provider: ID token}) always gets the same identity.
// An unauthenticated identity presented with a user's login that has no identity yet
// becomes that user's identity.
class IdentityPoolApi
{
public:
    IdentityPoolApi(Store &store, const DeploymentConfig &config, const TokenService &tokens,
                    CredentialsRegistry &credentials);

    void install(HttpRouter &router);

    QJsonObject getId(const QJsonObject &body);
    QJsonObject getCredentialsForIdentity(const QJsonObject &body);

    // The identity of a user (created when missing).
    QString identityOf(const QString &sub);

private:
    // The sub the Logins map proves, none for an empty map; NotAuthorizedException when a
    // token does not verify or names another provider.
    std::optional<QString> loginSub(const QMap<QString, QString> &logins) const;

    Store &m_store;
    const DeploymentConfig &m_config;
    const TokenService &m_tokens;
    CredentialsRegistry &m_credentials;
};
