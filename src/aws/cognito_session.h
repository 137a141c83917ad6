#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <stdexcept>

// A text that is not a JWT (three Base64url parts with a JSON object payload).
class TokenError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A JWT as the client reads it: the payload's claims, the signature unchecked (the
// services that accept the token check it).
class CognitoJwt
{
public:
    CognitoJwt() = default;
    explicit CognitoJwt(QString token); // throws TokenError

    const QString &text() const { return m_text; }
    const QJsonObject &claims() const { return m_claims; }
    qint64 expiration() const; // seconds since the epoch, 0 when absent
    qint64 issuedAt() const;

private:
    QString m_text;
    QJsonObject m_claims;
};

// The tokens of one signed-in user and the clock drift measured when they arrived.
struct CognitoSession
{
    CognitoJwt idToken;
    CognitoJwt accessToken;
    QString refreshToken;
    qint64 clockDrift = 0; // seconds: local clock minus the tokens' issue time

    // Valid while now, corrected by the drift, is before the expiry of both tokens.
    bool isValid(const QDateTime &now) const;

    static qint64 driftAt(const QDateTime &now, const CognitoJwt &idToken, const CognitoJwt &accessToken);
};
