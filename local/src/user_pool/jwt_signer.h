#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

struct evp_pkey_st;

// RS256 JSON Web Tokens with one RSA key kept in the data directory (made on first start,
// PEM, mode 0600). Signing and verifying are safe from any thread.
class JwtSigner
{
public:
    static std::unique_ptr<JwtSigner> loadOrCreate(const QString &pemPath); // throws
    ~JwtSigner();

    QString keyId() const { return m_keyId; }
    // header {"kid": keyId, "alg": "RS256"} . claims . signature, each base64url.
    QString sign(const QJsonObject &claims) const;
    // The claims when the token is three well-formed parts, names our key and algorithm, and
    // the signature verifies. Nothing about expiry or use: see TokenService.
    std::optional<QJsonObject> verifiedClaims(const QString &token) const;

private:
    explicit JwtSigner(evp_pkey_st *key);
    evp_pkey_st *m_key;
    QString m_keyId;
};
