#pragma once

#include "library_bucket.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The S3 POST policy of one upload. toString() is the exact document that is Base64-encoded
// into the form's Policy field; its layout is fixed, so the bytes signed never depend on a
// JSON serialiser.
struct Policy
{
    QString expiration; // now + 15 min, UTC "2024-03-05T14:22:09.123Z"
    QString bucket = LibraryBucket::name;
    QString key;
    QString credential; // AKID/YYYYMMDD/eu-west-2/s3/aws4_request
    QString date;       // SigV4::amzDate of the moment the policy was made
    QString securityToken;
    QString contentType;
    qint64 size = 0;

    static Policy fromS3PresignedPost(const QString &key, const QString &accessKeyId, qint64 size,
                                      const QString &sessionToken, const QString &contentType,
                                      const QDateTime &now);

    // Values go in as JSON string contents (\, " and control characters escaped), so no key
    // or token can change the document's structure.
    QString toString() const;
    QByteArray encode() const; // padded standard Base64 of the UTF-8 toString()
    // Hex HMAC-SHA256 of the Base64 text under the SigV4 key of date's day, eu-west-2, s3.
    QString signature(const QString &secretKey) const;
};
