/*
 * Fills an S3 POST policy from one upload's details, writes it as fixed-layout JSON, and signs the
 * Base64 of that text. The factory derives expiry, credential scope and date from a single
 * instant, so they agree with each other. encode() and signature() both rebuild the document from
 * the fields, so a field changed between the two calls leaves a signature that does not match the
 * encoded policy.
 */
#include "post_policy.h"

#include "sigv4.h"

#include <QTimeZone>

namespace {


// Escapes text for use between JSON quotes; the caller adds the quotes. Characters beyond ASCII
// pass through and become UTF-8 in encode().
QString jsonStringContent(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\b':
            out += QLatin1String("\\b");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

} // namespace

Policy Policy::fromS3PresignedPost(const QString &key, const QString &accessKeyId, qint64 size,
                                   const QString &sessionToken, const QString &contentType,
                                   const QDateTime &now)
{
    // Converted first because the expiry ends in a literal "Z", which would mislabel a local time
    // as UTC.
    const QDateTime utc = now.toTimeZone(QTimeZone::utc());
    Policy policy;
    // QDateTime keeps milliseconds only, so the optional microsecond digits never appear.
    policy.expiration =
        utc.addSecs(15 * 60).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + QLatin1Char('Z');
    policy.key = key;
    policy.credential =
        accessKeyId + QLatin1Char('/') + SigV4::credentialScope(SigV4::dateStamp(utc), LibraryBucket::region, LibraryBucket::service);
    policy.date = SigV4::amzDate(utc);
    policy.securityToken = sessionToken;
    policy.contentType = contentType;
    policy.size = size;
    return policy;
}

QString Policy::toString() const
{
    const auto q = [](const QString &value) {
        return QLatin1Char('"') + jsonStringContent(value) + QLatin1Char('"');
    };
    // Spaces and line breaks are part of the signed bytes, so even a layout change alters the
    // signature. The key is matched as a prefix, and the upload may be 1 to size bytes long.
    return QLatin1String("    { \"expiration\": ") + q(expiration) + QLatin1String(",\n") +
           QLatin1String("      \"conditions\": [\n") + QLatin1String("        {\"bucket\": ") + q(bucket) +
           QLatin1String("},\n") + QLatin1String("        [\"starts-with\", \"$key\", ") + q(key) +
           QLatin1String("],\n") + QLatin1String("        [\"content-length-range\", 1, ") +
           QString::number(size) + QLatin1String("],\n") + QLatin1String("        {\"content-type\": ") +
           q(contentType) + QLatin1String("},\n") + QLatin1String("        {\"x-amz-credential\": ") +
           q(credential) + QLatin1String("},\n") +
           QLatin1String("        {\"x-amz-algorithm\": \"AWS4-HMAC-SHA256\"},\n") +
           QLatin1String("        {\"x-amz-date\": ") + q(date) + QLatin1String(" },\n") +
           QLatin1String("        {\"x-amz-security-token\": ") + q(securityToken) + QLatin1String(" }\n") +
           QLatin1String("      ]\n") + QLatin1String("    }\n") + QLatin1String("    ");
}

QByteArray Policy::encode() const
{
    return toString().toUtf8().toBase64();
}

QString Policy::signature(const QString &secretKey) const
{
    // The first eight characters of date are the same UTC day that credential names; a key derived
    // for another day would not verify.
    const QByteArray signingKey = SigV4::signingKey(secretKey, date.left(8), LibraryBucket::region, LibraryBucket::service);
    return SigV4::signature(signingKey, QString::fromLatin1(encode()));
}
