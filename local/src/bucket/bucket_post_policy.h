#pragma once

#include "bucket_error.h"
#include "credentials_registry.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <utility>
#include <variant>

// The fields of a POST upload form that came before the file, checked against the policy
// they carry: the policy's signature (SigV4 key of the credential's secret, day, eu-west-2,
// s3, over the Base64 text), the credentials and session token, the expiration, every
// condition, and that every field is covered by a condition. Field names are matched
// without regard to case.
class BucketPostPolicy
{
public:
    struct Form
    {
        QList<std::pair<QString, QString>> fields; // in the order sent, before the file
        QString fileName;                           // of the file part, for ${filename}
    };

    // What an accepted form allows.
    struct Grant
    {
        QString key; // ${filename} replaced
        QString contentType;
        qint64 minSize = 0;
        qint64 maxSize = -1; // -1: no content-length-range
        QString successActionStatus;
        TemporaryCredentials caller;

        // EntityTooSmall / EntityTooLarge when the file's size is outside the policy's range.
        std::optional<S3Error> checkSize(qint64 size) const;
    };

    BucketPostPolicy(const CredentialsRegistry &credentials, QString bucket, QString region);

    // A Grant, or the error S3 would answer. Guests and keys outside the caller's own
    // "v1/<sub>/" are refused (AccessDenied).
    std::variant<Grant, S3Error> verify(const Form &form, const QDateTime &now) const;

private:
    const CredentialsRegistry &m_credentials;
    QString m_bucket;
    QString m_region;
};
