// SigV4::sign: signing an outgoing QNetworkRequest in place.
#include "sigv4.h"

#include "aws_crypto.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace {

bool isDefaultPort(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("https") && url.port() == 443) ||
           (scheme == QLatin1String("http") && url.port() == 80);
}

// The Host value Qt will send for this URL (no explicit default port by then).
QByteArray hostHeader(const QUrl &url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    // QUrl::host gives an IPv6 literal without brackets, but a Host value needs them to keep the
    // port apart: "::1" with port 9000 becomes "[::1]:9000".
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());
    return host;
}

bool isSignedHeader(const QByteArray &lowerName)
{
    // Expects a name already in lower case. A header outside this set, such as User-Agent, stays
    // unsigned and can change later without spoiling the signature.
    return lowerName == "host" || lowerName == "content-type" || lowerName.startsWith("x-amz-");
}

} // namespace

namespace SigV4 {

// Headers to be signed must be on the request before this call, and body must be the bytes that
// are sent.
QString sign(QNetworkRequest &request, const QByteArray &method, const QByteArray &body,
             const AwsCredentials &credentials, const QString &region, const QString &service,
             const QDateTime &now, bool s3)
{
    QUrl url = request.url();
    if (isDefaultPort(url)) {
        // Qt would send "host:443"; drop the port so the Host sent is the one signed.
        url.setPort(-1);
        request.setUrl(url);
    }

    const QString date = amzDate(now);
    const QString stamp = dateStamp(now);
    // Setting a null value removes the header, so a request that was signed earlier starts without
    // its old Authorization.
    request.setRawHeader("Authorization", QByteArray());
    request.setRawHeader("X-Amz-Date", date.toLatin1());

    // A hash the caller has already set, for instance "UNSIGNED-PAYLOAD", is used as it stands and
    // body is then not hashed.
    QString payloadHash = QString::fromLatin1(request.rawHeader("x-amz-content-sha256"));
    if (payloadHash.isEmpty()) {
        payloadHash = AwsCrypto::sha256Hex(body);
        if (s3)
            request.setRawHeader("X-Amz-Content-Sha256", payloadHash.toLatin1());
    }
    if (!credentials.sessionToken.isEmpty())
        request.setRawHeader("X-Amz-Security-Token", credentials.sessionToken.toUtf8());

    Request canonical;
    canonical.method = method.toUpper();
    canonical.path = url.path(QUrl::FullyEncoded);
    for (const auto &[name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        canonical.query.append({name, value});
    canonical.payloadHash = payloadHash;

    QList<QByteArray> names;
    // Without a Host header on the request Qt adds its own when sending, so the same value is
    // worked out here. One set by the caller is picked up in the loop below instead; adding both
    // would list it twice.
    if (!request.hasRawHeader("Host")) {
        canonical.headers.append({"host", hostHeader(url)});
        names.append("host");
    }
    // Runs after the date, hash and token headers are set, because their names start with "x-amz-"
    // and they have to be part of the signature.
    for (const QByteArray &name : request.rawHeaderList()) {
        const QByteArray lower = name.toLower();
        if (!isSignedHeader(lower))
            continue;
        canonical.headers.append({lower, request.rawHeader(name)});
        names.append(lower);
    }
    // SigV4 wants the signed names in sorted order. Sorting also has to come before std::unique,
    // which drops only neighbouring duplicates.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());

    const QString scope = credentialScope(stamp, region, service);
    // Date stamp, region and service go into both the key and the scope; if the two differed, the
    // server would derive another key from the scope it is sent.
    const QString sig = signature(signingKey(credentials.secretAccessKey, stamp, region, service),
                                  stringToSign(date, scope, canonicalRequest(canonical, names, !s3)));
    const QString authorization = QStringLiteral("AWS4-HMAC-SHA256 Credential=") + credentials.accessKeyId +
                                  QLatin1Char('/') + scope + QStringLiteral(", SignedHeaders=") +
                                  QString::fromLatin1(names.join(';')) + QStringLiteral(", Signature=") + sig;
    request.setRawHeader("Authorization", authorization.toUtf8());
    return authorization;
}

} // namespace SigV4
