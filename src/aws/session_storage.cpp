/*
 * Builds the storage key names; a changed pattern would leave entries stored under the old one
 * unread.
 */
#include "session_storage.h"

QString SessionStorage::lastUserKey(const QString &clientId)
{
    return QStringLiteral("CognitoIdentityServiceProvider.%1.LastAuthUser").arg(clientId);
}

QString SessionStorage::userKey(const QString &clientId, const QString &user, const QString &name)
{
    // One arg() call fills all three places together, so a "%3" inside a user name stays plain
    // text.
    return QStringLiteral("CognitoIdentityServiceProvider.%1.%2.%3").arg(clientId, user, name);
}

QString SessionStorage::identityIdKey(const QString &identityPoolId)
{
    return QStringLiteral("aws.cognito.identity-id.") + identityPoolId;
}

QString SessionStorage::guestIdentityIdKey(const QString &identityPoolId)
{
    return identityIdKey(identityPoolId) + QStringLiteral(".guest");
}
