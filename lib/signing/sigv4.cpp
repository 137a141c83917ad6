/*
 * Computes AWS Signature Version 4 signatures and splits Authorization headers back into their
 * parts. Signing runs as a chain: a request becomes canonical text, its hash goes into the string
 * to sign along with the time and scope, and a key derived from the secret for that day, region
 * and service signs the result. s3ObjectHeaders runs the whole chain for a bodiless request, while
 * the smaller functions serve other signers such as the POST policy. Both sides must build
 * identical bytes, so order, letter case and separators all matter.
 */
#include "sigv4.h"

#include "aws_crypto.h"

#include <QTimeZone>

#include <algorithm>

namespace {

const QString kAlgorithm = QStringLiteral("AWS4-HMAC-SHA256");
const QString kTerminator = QStringLiteral("aws4_request");
const QString kEmptyBodyHash =
    QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

// Compares plain ASCII ranges, so no byte of a multi-byte UTF-8 character passes and each one gets
// percent-encoded.
bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// RFC 3986 "remove dot segments", also dropping empty segments as AWS services do; a
// trailing slash survives unless nothing is left.
QString removeDotSegments(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("/");
    QStringList kept;
    // Traced: "/a/./b//../c/" keeps a and b, ".." removes b, then c is added, giving "/a/c/". A
    // ".." with nothing left to remove is ignored.
    for (const QString &segment : path.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            if (!kept.isEmpty())
                kept.removeLast();
        } else {
            kept.append(segment);
        }
    }
    QString result = path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    result += kept.join(QLatin1Char('/'));
    // Without the check on kept, a path of "/" would come out as "//".
    if (path.endsWith(QLatin1Char('/')) && !kept.isEmpty())
        result += QLatin1Char('/');
    return result;
}

QString canonicalUri(const QString &path, bool normalizePath)
{
    // Encodes a path that may already be encoded, so "%20" turns into "%2520"; the other branch
    // leaves the path alone apart from giving an empty one its "/".
    if (normalizePath)
        return SigV4::uriEncode(removeDotSegments(path), false);
    return path.isEmpty() ? QStringLiteral("/") : path;
}

QString canonicalQuery(const QList<std::pair<QString, QString>> &query)
{
    QList<std::pair<QString, QString>> encoded;
    encoded.reserve(query.size());
    for (const auto &[name, value] : query)
        encoded.append({SigV4::uriEncode(name, true), SigV4::uriEncode(value, true)});
    // Sorted after encoding, because the order is defined on the encoded text; equal names fall
    // back to their values. The pairs b=2, a="x y", a=1 become "a=1&a=x%20y&b=2".
    std::sort(encoded.begin(), encoded.end());
    QStringList pairs;
    for (const auto &[name, value] : encoded)
        pairs.append(name + QLatin1Char('=') + value);
    return pairs.join(QLatin1Char('&'));
}

// "name:v1,v2\n" for one signed header: values trimmed, inner white space collapsed,
// repeats joined with "," in the order they were sent.
QByteArray canonicalHeaderLine(const QByteArray &name,
                               const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    // Only the request's header names are lowered here, so the name passed in must already be
    // lower-case. A header that is absent still yields "name:" with an empty value.
    QList<QByteArray> values;
    for (const auto &[headerName, value] : headers) {
        if (headerName.toLower() == name)
            values.append(value.simplified());
    }
    return name + ':' + values.join(',') + '\n';
}

} // namespace

bool AwsCredentials::isComplete() const
{
    // The identity id counts too, although the signing code here does not use it.
    return !accessKeyId.isEmpty() && !secretAccessKey.isEmpty() && !sessionToken.isEmpty() &&
           !identityId.isEmpty();
}

namespace SigV4 {

QString amzDate(const QDateTime &time)
{
    // The "Z" is literal text in the format, so the conversion to UTC is what makes it true.
    return time.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QString dateStamp(const QDateTime &time)
{
    // Cut from amzDate so that the day is the UTC day: 20150830T123600Z gives 20150830, whatever
    // the time zone of the input.
    return amzDate(time).left(8);
}

QByteArray signingKey(const QString &secret, const QString &dateStamp, const QString &region,
                      const QString &service)
{
    // Each raw digest keys the next HMAC, in the fixed order day, region, service, terminator.
    // Passing hex or swapping steps would give a different key.
    QByteArray key = AwsCrypto::hmacSha256(("AWS4" + secret).toUtf8(), dateStamp.toUtf8());
    key = AwsCrypto::hmacSha256(key, region.toUtf8());
    key = AwsCrypto::hmacSha256(key, service.toUtf8());
    return AwsCrypto::hmacSha256(key, kTerminator.toUtf8());
}

QString uriEncode(const QString &text, bool encodeSlash)
{
    static const char digits[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    // Worst case: every byte turns into three characters.
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        if (isUnreserved(c) || (c == '/' && !encodeSlash)) {
            out.append(c);
        } else {
            // Where char is signed, a byte from 0x80 up would be negative and index outside
            // digits. As unsigned, 0xC3 splits into 12 and 3 and gives "%C3".
            const auto byte = static_cast<unsigned char>(c);
            out.append('%');
            out.append(digits[byte >> 4]);
            out.append(digits[byte & 0x0f]);
        }
    }
    return QString::fromLatin1(out);
}

QString s3KeyPath(const QString &key)
{
    // Empty pieces are kept, so "a//b" stays a different key from "a/b"; "a b/c+d" becomes
    // "/a%20b/c%2Bd".
    QStringList pieces;
    for (const QString &piece : key.split(QLatin1Char('/')))
        pieces.append(uriEncode(piece, true));
    return QLatin1Char('/') + pieces.join(QLatin1Char('/'));
}

QString canonicalRequest(const Request &request, const QList<QByteArray> &signedHeaderNames,
                         bool normalizePath)
{
    QByteArray headerBlock;
    // Names are taken in the order given, without sorting, so the caller must pass them sorted.
    for (const QByteArray &name : signedHeaderNames)
        headerBlock += canonicalHeaderLine(name, request.headers);

    QStringList parts;
    // The header block already ends in a line break, so the join leaves the blank line that the
    // format requires before the list of signed names.
    parts << QString::fromLatin1(request.method.toUpper()) << canonicalUri(request.path, normalizePath)
          << canonicalQuery(request.query) << QString::fromUtf8(headerBlock)
          << QString::fromLatin1(signedHeaderNames.join(';')) << request.payloadHash;
    return parts.join(QLatin1Char('\n'));
}

QString stringToSign(const QString &amzDate, const QString &scope, const QString &canonicalRequest)
{
    return kAlgorithm + QLatin1Char('\n') + amzDate + QLatin1Char('\n') + scope + QLatin1Char('\n') +
           AwsCrypto::sha256Hex(canonicalRequest.toUtf8());
}

QString credentialScope(const QString &dateStamp, const QString &region, const QString &service)
{
    // Gives for example "20150830/eu-west-2/s3/aws4_request". The signing key must be derived from
    // the same day, region and service.
    return QStringList{dateStamp, region, service, kTerminator}.join(QLatin1Char('/'));
}

QString signature(const QByteArray &signingKey, const QString &stringToSign)
{
    return AwsCrypto::hex(AwsCrypto::hmacSha256(signingKey, stringToSign.toUtf8()));
}

QList<std::pair<QString, QString>> s3GetHeaders(const QString &host, const QString &encodedPath,
                                                const AwsCredentials &credentials, const QDateTime &now,
                                                const QString &region)
{
    return s3ObjectHeaders(QByteArrayLiteral("GET"), host, encodedPath, credentials, now, region);
}

QList<std::pair<QString, QString>> s3ObjectHeaders(const QByteArray &method, const QString &host,
                                                   const QString &encodedPath, const AwsCredentials &credentials,
                                                   const QDateTime &now, const QString &region)
{
    const QString &service = LibraryBucket::service;
    // The date and stamp come from the same instant, so they cannot fall on different days around
    // midnight.
    const QString date = amzDate(now);
    const QString stamp = dateStamp(now);
    const QString scope = credentialScope(stamp, region, service);

    Request request;
    request.method = method;
    request.path = encodedPath;
    // The host is signed but not among the returned headers, so the request must be sent with
    // exactly this host. No query is set either: a URL with parameters would not match the
    // signature.
    request.headers = {{"host", host.toUtf8()},
                       {"x-amz-content-sha256", kEmptyBodyHash.toLatin1()},
                       {"x-amz-date", date.toLatin1()},
                       {"x-amz-security-token", credentials.sessionToken.toUtf8()}};
    request.payloadHash = kEmptyBodyHash;
    // Must list the headers above, in lower case and sorted; the same list goes into the canonical
    // request and into SignedHeaders.
    const QList<QByteArray> names{"host", "x-amz-content-sha256", "x-amz-date", "x-amz-security-token"};

    // The path arrives already encoded, and normalizing would encode it a second time.
    const QString canonical = canonicalRequest(request, names, false);
    const QString sig = signature(signingKey(credentials.secretAccessKey, stamp, region, service),
                                  stringToSign(date, scope, canonical));
    const QString authorization = kAlgorithm + QStringLiteral(" Credential=") + credentials.accessKeyId +
                                  QLatin1Char('/') + scope + QStringLiteral(",SignedHeaders=") +
                                  QString::fromLatin1(names.join(';')) + QStringLiteral(",Signature=") + sig;

    // These are the very values that were signed; sending any of them altered makes the signature
    // fail.
    return {{QStringLiteral("Authorization"), authorization},
            {QStringLiteral("x-amz-content-sha256"), kEmptyBodyHash},
            {QStringLiteral("x-amz-date"), date},
            {QStringLiteral("x-amz-security-token"), credentials.sessionToken}};
}

// Checks the form only: the signature is not verified, nor is the date compared with a clock.
std::optional<ParsedAuthorization> parseAuthorization(const QByteArray &header)
{
    const QByteArray prefix = kAlgorithm.toLatin1() + ' ';
    if (!header.startsWith(prefix))
        return std::nullopt;

    QByteArray credential, signedHeaders, signatureText;
    // Trimming each part accepts both "," and ", " as separators, in any order of components. A
    // trailing comma leaves an empty part, which the next check rejects.
    for (const QByteArray &rawPart : header.mid(prefix.size()).split(',')) {
        const QByteArray part = rawPart.trimmed();
        const qsizetype equals = part.indexOf('=');
        if (equals <= 0)
            return std::nullopt;
        const QByteArray name = part.left(equals);
        // Points at the variable for this component, or at nothing for an unknown name. Since
        // empty values are refused below, a slot that is already filled means a repeat.
        QByteArray *slot = name == "Credential"      ? &credential
                           : name == "SignedHeaders" ? &signedHeaders
                           : name == "Signature"     ? &signatureText
                                                     : nullptr;
        if (!slot || !slot->isEmpty())
            return std::nullopt; // unknown or repeated component
        *slot = part.mid(equals + 1);
        if (slot->isEmpty())
            return std::nullopt;
    }
    if (credential.isEmpty() || signedHeaders.isEmpty() || signatureText.isEmpty())
        return std::nullopt;

    // Expects access key, day, region, service and terminator, so an access key containing "/"
    // fails the count.
    const QList<QByteArray> scope = credential.split('/');
    if (scope.size() != 5 || scope[4] != kTerminator.toLatin1())
        return std::nullopt;
    if (std::any_of(scope.begin(), scope.end(), [](const QByteArray &p) { return p.isEmpty(); }))
        return std::nullopt;
    const bool digitsOnly =
        std::all_of(scope[1].begin(), scope[1].end(), [](char c) { return c >= '0' && c <= '9'; });
    // Eight digits are enough; whether they form a real calendar date is not checked.
    if (scope[1].size() != 8 || !digitsOnly)
        return std::nullopt;

    const bool hexOnly = std::all_of(signatureText.begin(), signatureText.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
    // A SHA-256 HMAC is 32 bytes, hence 64 hex digits.
    if (signatureText.size() != 64 || !hexOnly)
        return std::nullopt;

    ParsedAuthorization parsed;
    parsed.accessKeyId = QString::fromUtf8(scope[0]);
    parsed.dateStamp = QString::fromLatin1(scope[1]);
    parsed.region = QString::fromUtf8(scope[2]);
    parsed.service = QString::fromUtf8(scope[3]);
    // Names keep their order and are lowered to suit canonicalRequest; an empty one, as in
    // "host;;x-amz-date", rejects the header.
    for (const QByteArray &name : signedHeaders.split(';')) {
        if (name.isEmpty())
            return std::nullopt;
        parsed.signedHeaders.append(name.toLower());
    }
    // The letter case is kept as received, whereas signature() produces lower-case hex.
    parsed.signature = QString::fromLatin1(signatureText);
    return parsed;
}

} // namespace SigV4
