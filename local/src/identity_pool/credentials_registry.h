#pragma once

#include <QString>

#include <optional>

class Store;

// Temporary AWS credentials handed out by the identity pool, remembered so that the
// services behind SigV4 (bucket, Pinpoint) can find the secret for an access key id,
// check the session token, and know whose identity signed.
struct TemporaryCredentials
{
    QString accessKeyId; // "ASIA" + 16 characters
    QString secretKey;
    QString sessionToken;  // only its hash is stored
    qint64 expiration = 0; // seconds since the epoch
    QString identityId;
    bool authenticated = false;
    QString sub; // the user's sub for authenticated identities, empty for guests
};

class CredentialsRegistry
{
public:
    static constexpr qint64 kLifetimeSeconds = 3600;

    // Credentials issued from now on expire lifetimeSeconds after they were issued.
    explicit CredentialsRegistry(Store &store, qint64 lifetimeSeconds = kLifetimeSeconds);

    TemporaryCredentials issue(const QString &identityId, bool authenticated, const QString &sub);

    // What a SigV4 verifier needs for an access key id (sessionToken left empty), none
    // when the key was never issued. Expired keys are still found: report them as expired.
    std::optional<TemporaryCredentials> find(const QString &accessKeyId) const;
    // Whether the X-Amz-Security-Token sent with a request is the one issued with the key.
    bool sessionTokenMatches(const QString &accessKeyId, const QString &sessionToken) const;

private:
    Store &m_store;
    qint64 m_lifetime;
};
