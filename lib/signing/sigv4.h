#pragma once

#include "library_bucket.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QNetworkRequest>
#include <QString>

#include <optional>
#include <utility>

// Temporary credentials from the Cognito identity pool.
struct AwsCredentials
{
    QString accessKeyId, secretAccessKey, sessionToken;
    QString identityId;          // may be empty
    qint64 expirationMillis = 0; // ms since epoch
    // Access key, secret, session token and identity id all non-empty.
    bool isComplete() const;
};

// AWS Signature Version 4: the pieces of the HMAC chain, a signer for outgoing requests and
// the parser a verifying server needs. Every function is pure; "now" is always passed in.
namespace SigV4 {

QString amzDate(const QDateTime &time);   // UTC "20150830T123600Z", never a fraction
QString dateStamp(const QDateTime &time); // the first 8 characters of amzDate
QByteArray signingKey(const QString &secret, const QString &dateStamp, const QString &region,
                      const QString &service);

// AWS's UriEncode: A-Z a-z 0-9 - . _ ~ stay, every other UTF-8 byte becomes upper-case %XY
// (a space is "%20", never "+"); '/' stays only when encodeSlash is false.
QString uriEncode(const QString &text, bool encodeSlash);

// An S3 object key as a URL path: each "/"-separated piece uriEncoded, joined with "/", with
// a leading "/". The same text goes into the URL and into the signature.
QString s3KeyPath(const QString &key);

struct Request
{
    QByteArray method;                                // "GET", "POST"
    QString path;                                     // as sent on the wire, starting with "/"
    QList<std::pair<QString, QString>> query;         // decoded names and values
    QList<std::pair<QByteArray, QByteArray>> headers; // as sent (any case), may repeat
    QString payloadHash;                              // hex sha256 of the body, or "UNSIGNED-PAYLOAD"
};

// The canonical request text over exactly the named headers (lower-case, sorted).
// normalizePath is true for services other than S3: repeated slashes collapse, "." and ".."
// resolve, and each segment is encoded again. S3 (false) signs the path exactly as given.
QString canonicalRequest(const Request &request, const QList<QByteArray> &signedHeaderNames,
                         bool normalizePath);
QString stringToSign(const QString &amzDate, const QString &scope, const QString &canonicalRequest);
QString credentialScope(const QString &dateStamp, const QString &region, const QString &service);
QString signature(const QByteArray &signingKey, const QString &stringToSign); // lower-case hex

// Signs `request` in place: adds X-Amz-Date, X-Amz-Content-Sha256 (when s3 is true; an
// existing one is kept and used as the payload hash), X-Amz-Security-Token (when the
// credentials carry one) and Authorization. Signs host (with :port when not the scheme
// default), every x-amz-* header and content-type when present. Returns the Authorization.
QString sign(QNetworkRequest &request, const QByteArray &method, const QByteArray &body,
             const AwsCredentials &credentials, const QString &region, const QString &service,
             const QDateTime &now, bool s3 = false);

// The four signed headers of an S3 object GET, in this order: "Authorization",
// "x-amz-content-sha256" (empty-body hash), "x-amz-date", "x-amz-security-token".
// The Authorization separates its parts with "," and no space.
QList<std::pair<QString, QString>> s3GetHeaders(const QString &host, const QString &encodedPath,
                                                const AwsCredentials &credentials, const QDateTime &now,
                                                const QString &region = LibraryBucket::region);
// The same four headers for another bodiless request of the object ("HEAD"): the method is
// part of what is signed.
QList<std::pair<QString, QString>> s3ObjectHeaders(const QByteArray &method, const QString &host,
                                                   const QString &encodedPath, const AwsCredentials &credentials,
                                                   const QDateTime &now,
                                                   const QString &region = LibraryBucket::region);

// What a verifying server reads from an Authorization header.
struct ParsedAuthorization
{
    QString accessKeyId, dateStamp, region, service;
    QList<QByteArray> signedHeaders;
    QString signature;
};
// std::nullopt when the header is not a well-formed AWS4-HMAC-SHA256 authorization.
std::optional<ParsedAuthorization> parseAuthorization(const QByteArray &header);

} // namespace SigV4
