/*
 * Answers the two identity pool operations: GetId finds or creates an identity, and
 * GetCredentialsForIdentity turns its id into credentials from CredentialsRegistry. Both pass the
 * Logins map through loginSub(), which gives the sub of a verified ID token, or none for a guest.
 * The identities table ties the two calls together: a NULL sub marks a guest, and a set sub names
 * the one user who owns the identity. Refusals leave the methods as a thrown AwsError.
 */
#include "identity_pool_api.h"

#include "aws_error.h"
#include "credentials_registry.h"
#include "deployment_config.h"
#include "http_router.h"
#include "json_input.h"
#include "random_text.h"
#include "store.h"
#include "token_service.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

const QString kService = QStringLiteral("AWSCognitoIdentityService.");

AwsError loginsDontMatch()
{
    return AwsError::notAuthorized(
        QStringLiteral("Logins don't match. Please include at least one valid login for this identity or "
                       "identity pool."));
}

} // namespace

IdentityPoolApi::IdentityPoolApi(Store &store, const DeploymentConfig &config, const TokenService &tokens,
                                 CredentialsRegistry &credentials)
    : m_store(store), m_config(config), m_tokens(tokens), m_credentials(credentials)
{
    // UNIQUE on sub keeps a user to one identity. NULLs do not clash with each other in SQL, so
    // any number of guests fit in the same table.
    m_store.ensureSchema({
        QStringLiteral("CREATE TABLE IF NOT EXISTS identities ("
                       " identity_id TEXT PRIMARY KEY,"
                       " sub TEXT UNIQUE,"
                       " created_at INTEGER NOT NULL)"),
    });
}

// The handlers capture this, so the object has to live as long as the router may call them.
void IdentityPoolApi::install(HttpRouter &router)
{
    router.awsJson(kService + QStringLiteral("GetId"),
                   [this](const QJsonObject &body, const auto &) { return getId(body); });
    router.awsJson(kService + QStringLiteral("GetCredentialsForIdentity"),
                   [this](const QJsonObject &body, const auto &) { return getCredentialsForIdentity(body); });
}

std::optional<QString> IdentityPoolApi::loginSub(const QMap<QString, QString> &logins) const
{
    if (logins.isEmpty())
        return std::nullopt;
    if (logins.size() > 10)
        throw AwsError::invalidParameter(
            QStringLiteral("1 validation error detected: Value at 'logins' failed to satisfy "
                           "constraint: Member must have length less than or equal to 10"));
    // Map keys are unique and each one must equal the configured provider, so a map that gets
    // through this loop has exactly one entry. The lookup below therefore finds its token.
    for (auto it = logins.begin(); it != logins.end(); ++it) {
        if (it.key() != m_config.loginProvider())
            throw AwsError::notAuthorized(
                QStringLiteral("Token is not from a supported provider of this identity pool."));
    }
    const TokenCheck check = m_tokens.verify(logins.value(m_config.loginProvider()), TokenUse::Id, false);
    switch (check.problem) {
    case TokenProblem::None:
        return check.sub;
    // The message puts the current time before the token's expiry, as in "Token expired:
    // 1700003700 >= 1700003600".
    case TokenProblem::Expired:
        throw AwsError::notAuthorized(QStringLiteral("Invalid login token. Token expired: %1 >= %2")
                                          .arg(QDateTime::currentSecsSinceEpoch())
                                          .arg(check.expiresAt));
    case TokenProblem::WrongClient:
        throw AwsError::notAuthorized(QStringLiteral("Invalid login token. Incorrect token audience."));
    default:
        throw AwsError::notAuthorized(
            QStringLiteral("Invalid login token. Not a valid OpenId Connect identity token."));
    }
}

QString IdentityPoolApi::identityOf(const QString &sub)
{
    // Made before the lookup and simply dropped when the user already has an identity. A region of
    // 9 characters, the colon and a UUID of 36 make 46, within the limit of 55 that
    // getCredentialsForIdentity() sets.
    const QString fresh = m_config.region + u':' + RandomText::uuid();
    // The lookup and the insert share one write(), so that a second request for the same sub finds
    // the first one's row rather than running into the UNIQUE constraint.
    return m_store.write([&](SqlSession &s) {
        if (const auto row = s.row(QStringLiteral("SELECT identity_id FROM identities WHERE sub = ?"), {sub}))
            return row->value(QStringLiteral("identity_id")).toString();
        s.exec(QStringLiteral("INSERT INTO identities (identity_id, sub, created_at) VALUES (?, ?, ?)"),
               {fresh, sub, QDateTime::currentSecsSinceEpoch()});
        return fresh;
    });
}

QJsonObject IdentityPoolApi::getId(const QJsonObject &body)
{
    const QString poolId = JsonInput::requiredString(body, QStringLiteral("IdentityPoolId"));
    JsonInput::optionalString(body, QStringLiteral("AccountId"));
    // The id comes from the request, so the message repeats at most 55 characters of it.
    if (poolId != m_config.identityPoolId)
        throw AwsError::resourceNotFound(QStringLiteral("IdentityPool '%1' not found.").arg(poolId.left(55)));
    const auto sub = loginSub(JsonInput::stringMap(body, QStringLiteral("Logins")));
    if (sub)
        return {{QStringLiteral("IdentityId"), identityOf(*sub)}};
    // Each call without a login adds another row, so a guest who wants to keep an identity has to
    // keep the id returned here.
    const QString guest = m_config.region + u':' + RandomText::uuid();
    m_store.write([&](SqlSession &s) {
        s.exec(QStringLiteral("INSERT INTO identities (identity_id, sub, created_at) VALUES (?, NULL, ?)"),
               {guest, QDateTime::currentSecsSinceEpoch()});
    });
    return {{QStringLiteral("IdentityId"), guest}};
}

QJsonObject IdentityPoolApi::getCredentialsForIdentity(const QJsonObject &body)
{
    const QString identityId = JsonInput::requiredString(body, QStringLiteral("IdentityId"));
    JsonInput::optionalString(body, QStringLiteral("CustomRoleArn"));
    static const QRegularExpression pattern(QStringLiteral("^[\\w-]+:[0-9a-f-]+$"));
    // The length is tested first, so the pattern never runs on an overlong id. "eu-west-1:0a1b-2c"
    // passes, while "eu-west-1:0A1B" fails because only lower-case hex digits may follow the
    // colon.
    if (identityId.size() > 55 || !pattern.match(identityId).hasMatch())
        throw AwsError::invalidParameter(
            QStringLiteral("1 validation error detected: Value at 'identityId' failed to satisfy "
                           "constraint: Member must satisfy regular expression pattern: "
                           "[\\w-]+:[0-9a-f-]+"));
    // A bad token is refused here, before the identity is looked up.
    const auto sub = loginSub(JsonInput::stringMap(body, QStringLiteral("Logins")));
    // Gives the sub that the credentials will carry, empty for a guest. An owned identity needs a
    // login with the same sub, an unowned one without a login stays a guest, and an unowned one
    // with a login is linked to that user. Reading and linking share one write(), so the checks
    // still hold when the UPDATE runs.
    const QString linkedSub = m_store.write([&](SqlSession &s) {
        const auto row =
            s.row(QStringLiteral("SELECT sub FROM identities WHERE identity_id = ?"), {identityId});
        if (!row)
            throw AwsError::resourceNotFound(QStringLiteral("Identity '%1' not found.").arg(identityId));
        const QString owner = row->value(QStringLiteral("sub")).toString();
        // A NULL sub reads as an empty string, which is how a guest identity is recognised.
        if (!owner.isEmpty()) {
            if (!sub || *sub != owner)
                throw loginsDontMatch();
            return owner;
        }
        if (!sub)
            return QString();
        // A guest identity signing in: it becomes the user's, unless the user has one already.
        if (s.row(QStringLiteral("SELECT 1 FROM identities WHERE sub = ?"), {*sub}))
            throw loginsDontMatch();
        s.exec(QStringLiteral("UPDATE identities SET sub = ? WHERE identity_id = ?"), {*sub, identityId});
        return *sub;
    });
    // The flag is derived from the sub, so the two cannot disagree. Each successful call issues a
    // new set and leaves earlier sets valid until they expire.
    const TemporaryCredentials c = m_credentials.issue(identityId, !linkedSub.isEmpty(), linkedSub);
    return {
        {QStringLiteral("IdentityId"), identityId},
        {QStringLiteral("Credentials"), QJsonObject{{QStringLiteral("AccessKeyId"), c.accessKeyId},
                                                    {QStringLiteral("SecretKey"), c.secretKey},
                                                    {QStringLiteral("SessionToken"), c.sessionToken},
                                                    {QStringLiteral("Expiration"), double(c.expiration)}}}};
}
