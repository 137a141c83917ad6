#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <stdexcept>

// Raised for inputs SRP refuses (a zero B, A or u; text that is not hexadecimal).
class SrpError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// SRP-6a over the 3072-bit group with SHA-256, computed exactly as Cognito's JavaScript client
// does (its PAD rule, hashing of hex text, HKDF "Caldera Derived Key", claim signature).
// Big integers cross this interface as hexadecimal text only.
namespace Srp {

QString nHex();
QString gHex();
QString kHex(); // 64 hex characters

// The client's two's-complement style hex: even length, "00" in front when the top bit is set.
QString padHex(const QString &hexOfNonNegativeInteger);
// SHA-256 of the bytes the (even-length) hex text denotes.
QByteArray hashHex(const QString &hexText);
// u = H(PAD(A) | PAD(B)), lower-case hex without padding; throws SrpError when u is 0.
QString scramblerHex(const QString &aHex, const QString &bHex);
QString privateKeyXHex(const QString &poolName, const QString &userId, const QString &password,
                       const QString &saltHex);
QString verifierHex(const QString &xHex); // g^x mod N
// HKDF-SHA256 of PAD(S) salted with PAD(u), info "Caldera Derived Key", 16 bytes.
QByteArray passwordAuthenticationKey(const QString &sHex, const QString &uHex);

// "Mon Jan 5 09:03:07 UTC 2026": English names whatever the locale, day without a leading zero.
QString timestamp(const QDateTime &utc);
std::optional<QDateTime> parseTimestamp(const QString &text);
// Base64 HMAC(key, poolName | userId | unb64(secretBlock) | timestamp).
QString claimSignature(const QByteArray &key, const QString &poolName, const QString &userId,
                       const QString &secretBlockBase64, const QString &timestamp);

// Server side, for the local deployment.
struct ServerChallenge
{
    QString privateBHex;
    QString publicBHex;
};
// Random b of 256 bits, B = (k·v + g^b) mod N, drawn again in the unlikely case B is 0.
ServerChallenge serverChallenge(const QString &verifierHex);
ServerChallenge serverChallengeFor(const QString &verifierHex, const QString &privateBHex);
// S = (A·v^u)^b mod N; throws SrpError when A mod N is 0 or u is 0.
QString serverSharedSecretHex(const QString &aHex, const QString &publicBHex, const QString &privateBHex,
                              const QString &verifierHex);
// Equal length and equal bytes, in time independent of where they differ.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

} // namespace Srp

// The client half of one USER_SRP_AUTH sign-in.
class SrpClient
{
public:
    explicit SrpClient(QString poolName);                    // random 128-byte a
    SrpClient(QString poolName, const QString &privateAHex); // fixed a, for tests

    // SRP_A: A in lower-case hex, no padding, no leading zeros.
    QString publicAHex() const;

    struct PasswordClaim
    {
        QString signature;
        QString timestamp;
        QString uHex;
        QString sHex;
        QByteArray key;
    };
    // Answers the PASSWORD_VERIFIER challenge. Throws SrpError "B cannot be zero." or
    // "U cannot be zero." as the JavaScript client does.
    PasswordClaim passwordClaim(const QString &userIdForSrp, const QString &password, const QString &saltHex,
                                const QString &srpBHex, const QString &secretBlockBase64,
                                const QDateTime &nowUtc) const;

private:
    QString m_poolName;
    QString m_privateAHex;
    QString m_publicAHex;
};
