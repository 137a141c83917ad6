/*
 * Ties tokens to rows in the sessions table. signIn creates a row and refresh looks it up by the
 * hash of the refresh token; both then go through issue, which signs an ID and an access token
 * carrying the row's origin_jti. verify follows that claim back to the row to see whether the
 * session was revoked. Signing and signature checks are left to JwtSigner, and user data comes
 * from UserDirectory.
 */
#include "token_service.h"

#include "aws_error.h"
#include "deployment_config.h"
#include "jwt_signer.h"
#include "random_text.h"
#include "store.h"
#include "user_directory.h"

#include <QCryptographicHash>
#include <QDateTime>

namespace {

// The hash has no salt, so the same token gives the same text and refresh can find its row by
// equality. Changing this function would orphan the stored sessions.
QString refreshHash(const QString &refreshToken)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(refreshToken.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Attributes are stored as text; these two must appear in the ID token as JSON booleans.
bool isBooleanAttribute(const QString &name)
{
    return name == QLatin1String("email_verified") || name == QLatin1String("phone_number_verified");
}

} // namespace

TokenService::TokenService(Store &store, const UserDirectory &users, const JwtSigner &signer,
                           const DeploymentConfig &config, qint64 tokenLifetimeSeconds)
    : m_store(store), m_users(users), m_signer(signer), m_config(config), m_lifetime(tokenLifetimeSeconds)
{
    // The sub column refers to the users table that UserDirectory declares. Deleting a user
    // deletes the sessions too, after which a revocation check on the user's tokens fails.
    m_store.ensureSchema({
        QStringLiteral("CREATE TABLE IF NOT EXISTS sessions ("
                       " origin_jti TEXT PRIMARY KEY,"
                       " sub TEXT NOT NULL REFERENCES users (sub) ON DELETE CASCADE,"
                       " refresh_hash TEXT NOT NULL UNIQUE,"
                       " auth_time INTEGER NOT NULL,"
                       " expires_at INTEGER NOT NULL,"
                       " revoked INTEGER NOT NULL DEFAULT 0)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS sessions_by_sub ON sessions (sub)"),
    });
}

TokenService::Issued TokenService::signIn(const UserRecord &user)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString originJti = RandomText::uuid();
    const QString refreshToken = RandomText::base64Url(96);
    m_store.write([&](SqlSession &s) {
        // Each sign-in also clears out the expired sessions of all users. A refresh token whose
        // row is gone is then reported as invalid, no longer as expired.
        s.exec(QStringLiteral("DELETE FROM sessions WHERE expires_at < ?"), {now});
        s.exec(QStringLiteral("INSERT INTO sessions (origin_jti, sub, refresh_hash, auth_time, "
                              "expires_at) VALUES (?, ?, ?, ?, ?)"),
               {originJti, user.sub, refreshHash(refreshToken), now, now + kRefreshLifetimeSeconds});
    });
    Issued issued = issue(user, originJti, now);
    // issue leaves the refresh token empty, and this is the only moment its plain text is
    // available, since the table keeps just the hash.
    issued.refreshToken = refreshToken;
    return issued;
}

TokenService::Issued TokenService::refresh(const QString &refreshToken)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const auto session = m_store.read([&](SqlSession &s) {
        return s.row(QStringLiteral("SELECT origin_jti, sub, auth_time, expires_at, revoked "
                                    "FROM sessions WHERE refresh_hash = ?"),
                     {refreshHash(refreshToken)});
    });
    if (!session)
        throw AwsError::notAuthorized(QStringLiteral("Invalid Refresh Token."));
    // Revocation is tested before expiry, so a session that is both reports "revoked".
    if (session->value(QStringLiteral("revoked")).toInt() != 0)
        throw AwsError::notAuthorized(QStringLiteral("Refresh Token has been revoked"));
    if (session->value(QStringLiteral("expires_at")).toLongLong() <= now)
        throw AwsError::notAuthorized(QStringLiteral("Refresh Token has expired"));
    // The user is read afresh, so attribute changes since the sign-in show up in the new ID token.
    const auto user = m_users.findBySub(session->value(QStringLiteral("sub")).toString());
    if (!user)
        throw AwsError::notAuthorized(QStringLiteral("Invalid Refresh Token."));
    // The session's origin_jti and original auth_time are passed on and its expires_at is not
    // extended: refreshing does not prolong the 30 days counted from the sign-in.
    return issue(*user, session->value(QStringLiteral("origin_jti")).toString(),
                 session->value(QStringLiteral("auth_time")).toLongLong());
}

// Rows are flagged, not deleted, so that refresh can tell a revoked token from an unknown one.
void TokenService::revokeSessions(const QString &sub)
{
    m_store.write([&](SqlSession &s) {
        s.exec(QStringLiteral("UPDATE sessions SET revoked = 1 WHERE sub = ?"), {sub});
    });
}

TokenService::Issued TokenService::issue(const UserRecord &user, const QString &originJti,
                                         qint64 authTime) const
{
    // Read once so that both tokens share the same iat and exp.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    Issued issued;
    issued.idToken = m_signer.sign(idClaims(user, originJti, authTime, now));
    issued.accessToken = m_signer.sign(accessClaims(user, originJti, authTime, now));
    issued.expiresIn = m_lifetime;
    return issued;
}

QJsonObject TokenService::idClaims(const UserRecord &user, const QString &originJti, qint64 authTime,
                                   qint64 now) const
{
    QJsonObject claims;
    // Attributes go in first because insert replaces an existing key: the fixed claims below win
    // over an attribute of the same name.
    for (auto it = user.attributes.begin(); it != user.attributes.end(); ++it) {
        if (isBooleanAttribute(it.key()))
            claims.insert(it.key(), it.value() == QLatin1String("true"));
        else
            claims.insert(it.key(), it.value());
    }
    claims.insert(QStringLiteral("sub"), user.sub);
    claims.insert(QStringLiteral("aud"), m_config.appClientId);
    claims.insert(QStringLiteral("iss"), m_config.issuer());
    claims.insert(QStringLiteral("token_use"), QStringLiteral("id"));
    claims.insert(QStringLiteral("cognito:username"), user.username);
    claims.insert(QStringLiteral("event_id"), RandomText::uuid());
    claims.insert(QStringLiteral("auth_time"), authTime);
    claims.insert(QStringLiteral("iat"), now);
    // With iat 1000 and a lifetime of 3600, exp is 4600. verify still accepts the token at 4599
    // and calls it expired at 4600.
    claims.insert(QStringLiteral("exp"), now + m_lifetime);
    claims.insert(QStringLiteral("jti"), RandomText::uuid());
    claims.insert(QStringLiteral("origin_jti"), originJti);
    return claims;
}

QJsonObject TokenService::accessClaims(const UserRecord &user, const QString &originJti, qint64 authTime,
                                       qint64 now) const
{
    return {
        {QStringLiteral("sub"), user.sub},
        {QStringLiteral("client_id"), m_config.appClientId},
        {QStringLiteral("iss"), m_config.issuer()},
        {QStringLiteral("token_use"), QStringLiteral("access")},
        {QStringLiteral("scope"), QStringLiteral("aws.cognito.signin.user.admin")},
        {QStringLiteral("username"), user.username},
        {QStringLiteral("event_id"), RandomText::uuid()},
        {QStringLiteral("auth_time"), authTime},
        {QStringLiteral("iat"), now},
        {QStringLiteral("exp"), now + m_lifetime},
        {QStringLiteral("jti"), RandomText::uuid()},
        {QStringLiteral("origin_jti"), originJti},
    };
}

// The result starts as Invalid, and each early return leaves the first problem found. Once
// signature and issuer have passed, the claims are filled in even if a later test fails, so
// callers must look at ok() before using them.
TokenCheck TokenService::verify(const QString &token, TokenUse use, bool checkRevocation) const
{
    TokenCheck check;
    const auto claims = m_signer.verifiedClaims(token);
    if (!claims || claims->value(QStringLiteral("iss")).toString() != m_config.issuer())
        return check;
    check.claims = *claims;
    check.sub = claims->value(QStringLiteral("sub")).toString();
    check.originJti = claims->value(QStringLiteral("origin_jti")).toString();
    check.expiresAt = qint64(claims->value(QStringLiteral("exp")).toDouble());
    const bool isId = use == TokenUse::Id;
    check.username =
        claims->value(isId ? QStringLiteral("cognito:username") : QStringLiteral("username")).toString();
    if (check.sub.isEmpty() || check.expiresAt <= 0)
        return check;
    // Must come before the client test, which picks its claim by the expected use. An access token
    // offered as an ID token has no aud and would otherwise be reported as WrongClient instead of
    // WrongUse.
    if (claims->value(QStringLiteral("token_use")).toString() !=
        (isId ? QLatin1String("id") : QLatin1String("access"))) {
        check.problem = TokenProblem::WrongUse;
        return check;
    }
    if (claims->value(isId ? QStringLiteral("aud") : QStringLiteral("client_id")).toString() !=
        m_config.appClientId) {
        check.problem = TokenProblem::WrongClient;
        return check;
    }
    if (QDateTime::currentSecsSinceEpoch() >= check.expiresAt) {
        check.problem = TokenProblem::Expired;
        return check;
    }
    if (checkRevocation) {
        // Needs a row that exists and is not flagged, so a deleted session also counts as Revoked.
        // The session's own expires_at plays no part here.
        const bool live = m_store.read([&](SqlSession &s) {
            return s
                .row(QStringLiteral("SELECT 1 FROM sessions WHERE origin_jti = ? AND sub = ? "
                                    "AND revoked = 0"),
                     {check.originJti, check.sub})
                .has_value();
        });
        if (!live) {
            check.problem = TokenProblem::Revoked;
            return check;
        }
    }
    check.problem = TokenProblem::None;
    return check;
}
