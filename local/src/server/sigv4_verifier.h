#pragma once

#include "credentials_registry.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace httplib {
struct Request;
}

// Why a SigV4 request was refused. Each service words these its own way (S3's XML codes,
// the JSON services' exception names).
struct SigV4Failure
{
    enum class Kind {
        Missing,             // neither an Authorization header nor a presigned query
        Malformed,           // unreadable Authorization / presigned parameters
        WrongScope,          // region or service of the credential scope is not this endpoint's
        UnknownKey,          // access key id never issued
        InvalidToken,        // session token missing or not the one issued with the key
        ExpiredToken,        // the credentials have expired
        Skewed,              // header auth: timestamp more than 15 minutes away from now
        PresignExpired,      // presigned: X-Amz-Date + X-Amz-Expires has passed
        PresignNotYetValid,  // presigned: X-Amz-Date lies in the future
        MissingContentHash,  // S3 header auth without x-amz-content-sha256
        ContentHashMismatch, // x-amz-content-sha256 is not the hash of the body
        SignatureMismatch,
    };
    Kind kind = Kind::Malformed;
    QString message;
    QString accessKeyId;      // when one was read
    QString requestTime;      // the timestamp sent (Skewed, Presign*)
    QString expectedRegion;   // WrongScope
    QString expires;          // PresignExpired: X-Amz-Expires as sent
    QString canonicalRequest; // SignatureMismatch: what this server signed, for debugging
    QString stringToSign;
    QString signatureProvided;
};

// A request as a verifier sees it.
struct SigV4Input
{
    QByteArray method;
    // The path to canonicalise: for S3 the path recomputed from the decoded key (encoded once,
    // never normalised); for other services the path as sent on the wire.
    QString path;
    QList<std::pair<QString, QString>> query;         // decoded, in the order sent
    QList<std::pair<QByteArray, QByteArray>> headers; // as received
    QString bodyHash;                                 // hex SHA-256 of the received body

    // Method, query (of the request target), headers and body hash of a received request;
    // path as given.
    static SigV4Input fromHttp(const httplib::Request &req, const QString &path);
    // The request target's path as sent on the wire, before any decoding.
    static QByteArray wirePath(const httplib::Request &req);
};

struct SigV4Result
{
    std::optional<TemporaryCredentials> caller; // set when the request verified
    SigV4Failure failure;                       // otherwise
    bool ok() const { return caller.has_value(); }
};

// Verifies requests signed with the identity pool's temporary credentials, by header
// (Authorization) or by query (presigned URL), for one region and service.
//
// S3 (s3 = true): the canonical path is used as given, the payload hash is the
// x-amz-content-sha256 header (the body's hash or UNSIGNED-PAYLOAD; UNSIGNED-PAYLOAD for
// presigned URLs). Other services: the path is normalised and encoded again, and the payload
// hash is the body's.
class SigV4Verifier
{
public:
    static constexpr qint64 kMaxSkewSeconds = 15 * 60;
    static constexpr qint64 kMaxPresignSeconds = 7 * 24 * 3600;

    SigV4Verifier(const CredentialsRegistry &credentials, QString region, QString service, bool s3);

    SigV4Result verify(const SigV4Input &request, const QDateTime &now) const;

    // A "query string" split into decoded pairs, "+" kept as a plus.
    static QList<std::pair<QString, QString>> parseQuery(const QByteArray &query);
    // %XY escapes decoded (invalid escapes kept as they are); plusIsSpace for S3 object paths.
    static QByteArray percentDecode(const QByteArray &text, bool plusIsSpace);

private:
    struct Claim; // what the request says about its signature
    std::optional<Claim> headerClaim(const SigV4Input &request, SigV4Failure &failure) const;
    std::optional<Claim> queryClaim(const SigV4Input &request, SigV4Failure &failure) const;
    static std::optional<SigV4Failure> scopeAndSignedHeadersFault(const SigV4Input &request, const Claim &claim);
    SigV4Result check(const SigV4Input &request, const Claim &claim, const QDateTime &now) const;

    const CredentialsRegistry &m_credentials;
    QString m_region;
    QString m_service;
    bool m_s3;
};
