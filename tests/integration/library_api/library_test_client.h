#pragma once

#include "cognito_test_client.h"
#include "library_client.h"

#include <optional>

class LocalDeployment;

// A confirmed, signed-in user with identity-pool credentials for the bucket.
struct LibraryUser
{
    QString sub;
    SessionTokens tokens;
    AwsCredentials credentials;

    const QString &token() const { return tokens.accessToken; }
};

// The shared library client with the users of korvel-local's own user pool, made over raw
// Cognito calls (the server's tests use none of the app's services).
class LibraryTestClient : public LibraryClient
{
public:
    LibraryTestClient(const LocalDeployment &local, CognitoTestClient &cognito);

    using LibraryClient::addBook;

    // The identity pool's credentials for a signed-in user.
    std::optional<AwsCredentials> credentials(const QString &idToken);
    // Signs up, confirms and signs in; nullopt when a step failed.
    std::optional<LibraryUser> newUser(const QString &email);
    // Uploads bytes as the app would for fileName and registers them with CreateBook.
    GraphqlReply addBook(const LibraryUser &user, const QString &fileName, const QByteArray &bytes,
                         const QString &contentType);
    // custom:storage_used_bytes as GetUser reports it; -1 when absent.
    qint64 storageUsed(const LibraryUser &user);

private:
    CognitoTestClient &m_cognito;
};
