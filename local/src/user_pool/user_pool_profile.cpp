// The signed-in user's own calls of the user pool API: GetUser, UpdateUserAttributes,
// GlobalSignOut. Each needs a live access token.
#include "user_pool_api.h"

#include "attribute_rules.h"
#include "aws_error.h"
#include "json_input.h"

#include <QJsonArray>
#include <QRegularExpression>

// Checks the token's alphabet first, so text that cannot be a token is an invalid parameter and
// not a refused sign-in. Any problem other than expiry or revocation falls to the general "Invalid
// Access Token" answer. Callers get a TokenCheck only when the token verified, so they can use its
// sub directly.
TokenCheck UserPoolApi::accessToken(const QJsonObject &body) const
{
    const QString token = JsonInput::requiredString(body, QStringLiteral("AccessToken"));
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9\\-_=.]+$"));
    if (!pattern.match(token).hasMatch())
        throw AwsError::invalidParameter(
            QStringLiteral("1 validation error detected: Value at 'accessToken' failed to "
                           "satisfy constraint: Member must satisfy regular expression pattern: "
                           "[A-Za-z0-9-_=.]+"));
    const TokenCheck check = m_tokens.verify(token, TokenUse::Access);
    switch (check.problem) {
    case TokenProblem::None:
        return check;
    case TokenProblem::Expired:
        throw AwsError::notAuthorized(QStringLiteral("Access Token has expired"));
    case TokenProblem::Revoked:
        throw AwsError::notAuthorized(QStringLiteral("Access Token has been revoked"));
    default:
        throw AwsError::notAuthorized(QStringLiteral("Invalid Access Token"));
    }
}

QJsonObject UserPoolApi::getUser(const QJsonObject &body)
{
    const TokenCheck token = accessToken(body);
    // A token can still verify after its account is gone, so the lookup may come back empty.
    const auto user = m_users.findBySub(token.sub);
    if (!user)
        throw AwsError(QStringLiteral("UserNotFoundException"), QStringLiteral("User does not exist."));
    // The sub is a field of the record and not one of its attributes, so it is put in by hand,
    // first. The others follow in the map's key order.
    QJsonArray attributes{
        QJsonObject{{QStringLiteral("Name"), QStringLiteral("sub")}, {QStringLiteral("Value"), user->sub}}};
    for (auto it = user->attributes.begin(); it != user->attributes.end(); ++it)
        attributes.append(
            QJsonObject{{QStringLiteral("Name"), it.key()}, {QStringLiteral("Value"), it.value()}});
    return {{QStringLiteral("Username"), user->username}, {QStringLiteral("UserAttributes"), attributes}};
}

QJsonObject UserPoolApi::updateUserAttributes(const QJsonObject &body)
{
    const TokenCheck token = accessToken(body);
    const QMap<QString, QString> changes = AttributeRules::clientWritable(
        JsonInput::attributeList(body, QStringLiteral("UserAttributes"), true));
    const auto user = m_users.findBySub(token.sub);
    if (!user)
        throw AwsError(QStringLiteral("UserNotFoundException"), QStringLiteral("User does not exist."));
    // The same address in another letter case passes. An empty value, which would mean removal,
    // differs from the stored address and is refused.
    if (changes.contains(QStringLiteral("email")) &&
        changes.value(QStringLiteral("email"))
                .compare(user->attributes.value(QStringLiteral("email")), Qt::CaseInsensitive) != 0)
        throw AwsError::invalidParameter(
            QStringLiteral("The email attribute is the user name of this pool and cannot change."));
    QMap<QString, QString> applied = changes;
    // Dropped even when it matched, so the stored spelling stays as it was at sign-up.
    applied.remove(QStringLiteral("email"));
    m_users.updateAttributes(user->sub, applied);
    return {};
}

QJsonObject UserPoolApi::globalSignOut(const QJsonObject &body)
{
    const TokenCheck token = accessToken(body);
    // Revokes by account, not by the one token presented.
    m_tokens.revokeSessions(token.sub);
    return {};
}
