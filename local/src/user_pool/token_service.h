#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

class JwtSigner;
class Store;
class UserDirectory;
struct DeploymentConfig;
struct UserRecord;

enum class TokenUse
{
    Id,
    Access
};

enum class TokenProblem
{
    None,
    Invalid,     // not our signature, malformed, wrong issuer
    WrongUse,    // an ID token where an access token belongs, or the reverse
    WrongClient, // aud / client_id is not our app client
    Expired,
    Revoked, // GlobalSignOut ended its session
};

struct TokenCheck
{
    TokenProblem problem = TokenProblem::Invalid;
    QJsonObject claims;
    QString sub;
    QString username;  // cognito:username (ID token) / username (access token)
    QString originJti; // the sign-in session the token belongs to
    qint64 expiresAt = 0;

    bool ok() const { return problem == TokenProblem::None; }
};

// Issues the user pool's tokens and decides whether one is still good. A sign-in opens a
// session (origin_jti) holding the hashed refresh token; GlobalSignOut revokes the user's
// sessions, which ends their refresh tokens and, for every check that asks for it, the ID
// and access tokens issued under them.
class TokenService
{
public:
    static constexpr qint64 kRefreshLifetimeSeconds = 30LL * 24 * 3600;

    TokenService(Store &store, const UserDirectory &users, const JwtSigner &signer,
                 const DeploymentConfig &config, qint64 tokenLifetimeSeconds);

    struct Issued
    {
        QString idToken;
        QString accessToken;
        QString refreshToken; // empty for a refresh
        qint64 expiresIn = 0;
    };

    Issued signIn(const UserRecord &user);
    // Throws AwsError NotAuthorizedException for an unknown, expired or revoked refresh token.
    Issued refresh(const QString &refreshToken);
    void revokeSessions(const QString &sub);

    // Signature with our key, issuer, token_use, audience (aud or client_id), expiry and,
    // when checkRevocation, that its session was not signed out. Every endpoint that takes
    // the app's tokens (the GraphQL API among them) checks them with this.
    TokenCheck verify(const QString &token, TokenUse use, bool checkRevocation = true) const;

    qint64 tokenLifetime() const { return m_lifetime; }

private:
    Issued issue(const UserRecord &user, const QString &originJti, qint64 authTime) const;
    QJsonObject idClaims(const UserRecord &user, const QString &originJti, qint64 authTime, qint64 now) const;
    QJsonObject accessClaims(const UserRecord &user, const QString &originJti, qint64 authTime,
                             qint64 now) const;

    Store &m_store;
    const UserDirectory &m_users;
    const JwtSigner &m_signer;
    const DeploymentConfig &m_config;
    const qint64 m_lifetime;
};
