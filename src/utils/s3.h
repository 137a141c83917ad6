#pragma once

#include "signing/sigv4.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <utility>

// Object URLs and signed GET and HEAD headers of the library bucket.
namespace S3Utils {

using Headers = QList<std::pair<QString, QString>>;

// The bucket URL followed by the encoded key ("%20" for a space, in the URL and in the
// signature alike).
QString downloadUrl(const QUrl &bucketUrl, const QString &key);
// Of the bucket of this installation's deployment.
QString downloadUrl(const QString &key);

// The host a request to `url` is signed for: with ":port" unless it is the scheme's default.
QString signedHost(const QUrl &url);

// "Authorization", "x-amz-content-sha256", "x-amz-date", "x-amz-security-token", in this
// order, for a GET of `path` (encoded, starting with "/") on `host`, signed at `now`.
Headers downloadFileHeaders(const QString &host, const QString &path, const AwsCredentials &credentials,
                            const QDateTime &now);
// The same four headers for a HEAD of the object (its state without its content).
Headers headFileHeaders(const QString &host, const QString &path, const AwsCredentials &credentials,
                        const QDateTime &now);

} // namespace S3Utils
