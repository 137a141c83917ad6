/*
 * Joins the bucket URL with an object's key and passes requests for signed headers on to SigV4.
 * The host and path given for signing must match those of the request sent, or S3 rejects the
 * signature.
 */
#include "s3.h"

#include "core/deployment_settings.h"

namespace S3Utils {

QString downloadUrl(const QUrl &bucketUrl, const QString &key)
{
    QString base = bucketUrl.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + SigV4::s3KeyPath(key);
}

QString downloadUrl(const QString &key)
{
    return downloadUrl(DeploymentSettings::current().bucketUrl, key);
}

QString signedHost(const QUrl &url)
{
    const int defaultPort = url.scheme() == QLatin1String("http") ? 80 : 443;
    const int port = url.port(defaultPort);
    const QString host = url.host(QUrl::FullyEncoded);
    return port == defaultPort ? host : QStringLiteral("%1:%2").arg(host).arg(port);
}

Headers downloadFileHeaders(const QString &host, const QString &path, const AwsCredentials &credentials,
                            const QDateTime &now)
{
    return SigV4::s3GetHeaders(host, path, credentials, now);
}

Headers headFileHeaders(const QString &host, const QString &path, const AwsCredentials &credentials,
                        const QDateTime &now)
{
    return SigV4::s3ObjectHeaders(QByteArrayLiteral("HEAD"), host, path, credentials, now);
}

} // namespace S3Utils
