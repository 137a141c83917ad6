/*
 * Signs users up through Cognito and turns their ID tokens into AWS credentials, so that the
 * inherited library client can upload and register books as them. newUser() obtains the tokens,
 * hands the ID token to credentials() and gathers everything in a LibraryUser, which addBook() and
 * storageUsed() then take apart for their calls. The Cognito client is held by reference and has
 * to outlive this object.
 */
#include "library_test_client.h"

#include "local_deployment.h"

LibraryTestClient::LibraryTestClient(const LocalDeployment &local, CognitoTestClient &cognito)
    : LibraryClient(local), m_cognito(cognito)
{
}

std::optional<AwsCredentials> LibraryTestClient::credentials(const QString &idToken)
{
    const QJsonObject logins{{m_cognito.loginProvider(), idToken}};
    const AwsReply id = m_cognito.identity(
        QStringLiteral("GetId"),
        {{QStringLiteral("IdentityPoolId"), m_cognito.identityPoolId()}, {QStringLiteral("Logins"), logins}});
    const QString identityId = id.body.value(QStringLiteral("IdentityId")).toString();
    // The same logins go with both calls: GetId only names the identity, and this call exchanges
    // it for keys.
    const AwsReply reply = m_cognito.identity(QStringLiteral("GetCredentialsForIdentity"),
                                              {{QStringLiteral("IdentityId"), identityId}, {QStringLiteral("Logins"), logins}});
    if (!reply.ok())
        return std::nullopt;
    const QJsonObject c = reply.body.value(QStringLiteral("Credentials")).toObject();
    AwsCredentials out;
    out.accessKeyId = c.value(QStringLiteral("AccessKeyId")).toString();
    // Cognito identity pools call this member SecretKey, not SecretAccessKey as STS does.
    out.secretAccessKey = c.value(QStringLiteral("SecretKey")).toString();
    out.sessionToken = c.value(QStringLiteral("SessionToken")).toString();
    out.identityId = identityId;
    return out;
}

std::optional<LibraryUser> LibraryTestClient::newUser(const QString &email)
{
    bool ok = false;
    LibraryUser user;
    user.tokens = m_cognito.newUser(email, QStringLiteral("Corr3ctHorse"), &ok);
    if (!ok)
        return std::nullopt;
    user.sub = jwtClaims(user.tokens.idToken).value(QStringLiteral("sub")).toString();
    const auto credentials = this->credentials(user.tokens.idToken);
    if (!credentials || user.sub.isEmpty())
        return std::nullopt;
    user.credentials = *credentials;
    return user;
}

GraphqlReply LibraryTestClient::addBook(const LibraryUser &user, const QString &fileName, const QByteArray &bytes,
                                        const QString &contentType)
{
    return addBook(user.token(), user.sub, user.credentials, fileName, bytes, contentType);
}

qint64 LibraryTestClient::storageUsed(const LibraryUser &user)
{
    bool present = false;
    const QString value = userAttribute(m_cognito.getUser(user.token()), QStringLiteral("custom:storage_used_bytes"), &present);
    // toLongLong() answers 0 for text that is not a number, so -1 stays reserved for an absent
    // attribute.
    return present ? value.toLongLong() : -1;
}
