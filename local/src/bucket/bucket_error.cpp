/*
 * Turns a refused bucket request into an S3-style XML answer. A SigV4 failure is first mapped to
 * an error code, an HTTP status and extra elements, and the finished S3Error is then written to
 * the response, either normally or with the connection closed afterwards. Both ways of writing
 * draw one request id and put it in the header as well as the body, so the two agree.
 */
#include "bucket_error.h"

#include "http_router.h"
#include "random_text.h"
#include "s3_time.h"

#include <QTimeZone>


#include <httplib.h>

namespace {

} // namespace

// The ampersand is replaced first; done later, it would escape the ampersands of the other
// entities again. A carriage return becomes a character reference because XML parsers turn a raw
// one into a line feed.
QString S3Error::xmlText(const QString &text)
{
    QString out = text;
    out.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;")).replace(u'>', QStringLiteral("&gt;"));
    out.replace(u'\r', QStringLiteral("&#13;"));
    return out;
}

namespace {

// "41 57 53 34 ..." as S3 shows the bytes of a signed text.
QString spacedHex(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toHex(' '));
}

} // namespace

namespace {

// Element names from extra go in as they are, so they must be valid XML names; only their texts
// are escaped.
std::string errorXml(const S3Error &error, const QString &requestId)
{
    // Passing both values in one arg call fills the places in a single pass, so a "%2" inside the
    // code text is not taken for a placeholder.
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>%1</Code><Message>%2</Message>")
                      .arg(S3Error::xmlText(error.code), S3Error::xmlText(error.message));
    for (const auto &[element, text] : error.extra)
        xml += QStringLiteral("<%1>%2</%1>").arg(element, S3Error::xmlText(text));
    xml += QStringLiteral("<RequestId>%1</RequestId><HostId>%2</HostId></Error>")
               .arg(requestId, RandomText::base64(24));
    return xml.toStdString();
}

} // namespace

void S3Error::write(httplib::Response &res) const
{
    const QString requestId = RandomText::hex(8).toUpper();
    res.status = status;
    res.set_header("x-amz-request-id", requestId.toStdString());
    res.set_content(errorXml(*this, requestId), "application/xml");
}

// Status and body are handed to answerAndClose, so only the id header is set on the response here.
void S3Error::writeAndClose(httplib::Response &res) const
{
    const QString requestId = RandomText::hex(8).toUpper();
    res.set_header("x-amz-request-id", requestId.toStdString());
    HttpRouter::answerAndClose(res, status, errorXml(*this, requestId), "application/xml");
}

// The mapping depends on failure.kind, and the fields read from failure differ by kind. now is
// used only for the ServerTime element, so it should be the time the request was checked against.
S3Error S3Error::fromSigV4(const SigV4Failure &failure, bool presigned, const QDateTime &now)
{
    using Kind = SigV4Failure::Kind;
    switch (failure.kind) {
    case Kind::Missing:
        return accessDenied();
    case Kind::Malformed:
        // The code names the place the signature came from: the query for a presigned request, the
        // Authorization header otherwise.
        if (presigned)
            return {QStringLiteral("AuthorizationQueryParametersError"), failure.message, 400, {}};
        return S3Error{QStringLiteral("AuthorizationHeaderMalformed"), failure.message, 400, {}};
    case Kind::WrongScope: {
        S3Error error{presigned ? QStringLiteral("AuthorizationQueryParametersError")
                                : QStringLiteral("AuthorizationHeaderMalformed"),
                      failure.message, 400, {}};
        // with returns a reference to the local error, and returning by value copies it before the
        // local goes away.
        return error.with(QStringLiteral("Region"), failure.expectedRegion);
    }
    case Kind::UnknownKey:
        return S3Error{QStringLiteral("InvalidAccessKeyId"), failure.message, 403, {}}.with(
            QStringLiteral("AWSAccessKeyId"), failure.accessKeyId);
    case Kind::InvalidToken:
        return {QStringLiteral("InvalidToken"), failure.message, 400, {}};
    case Kind::ExpiredToken:
        return {QStringLiteral("ExpiredToken"), failure.message, 400, {}};
    case Kind::Skewed:
        // The allowed skew is fixed text, 900000 ms or 15 minutes, and is not read from the
        // failure.
        return S3Error{QStringLiteral("RequestTimeTooSkewed"), failure.message, 403, {}}
            .with(QStringLiteral("RequestTime"), failure.requestTime)
            .with(QStringLiteral("ServerTime"), S3Time::iso(now))
            .with(QStringLiteral("MaxAllowedSkewMilliseconds"), QStringLiteral("900000"));
    case Kind::PresignExpired: {
        // The quoted Z is matched as a plain letter, so the parsed time counts as local until the
        // next line relabels it as UTC without moving the clock. Otherwise Expires would be off by
        // the machine's offset. Signed at 20260105T090000Z with 300 seconds, it shows 09:05:00
        // UTC.
        QDateTime signedAt = QDateTime::fromString(failure.requestTime, QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        signedAt.setTimeZone(QTimeZone::utc());
        return accessDenied(failure.message)
            .with(QStringLiteral("X-Amz-Expires"), failure.expires)
            .with(QStringLiteral("Expires"), S3Time::iso(signedAt.addSecs(failure.expires.toLongLong())))
            .with(QStringLiteral("ServerTime"), S3Time::iso(now));
    }
    case Kind::PresignNotYetValid:
        return accessDenied(failure.message)
            .with(QStringLiteral("X-Amz-Date"), failure.requestTime)
            .with(QStringLiteral("ServerTime"), S3Time::iso(now));
    case Kind::MissingContentHash:
        return {QStringLiteral("InvalidRequest"), failure.message, 400, {}};
    case Kind::ContentHashMismatch:
        return {QStringLiteral("XAmzContentSHA256Mismatch"), failure.message, 400, {}};
    // Both signed texts are returned as text and as hex bytes, so a client can compare them with
    // its own down to line breaks and other unseen characters.
    case Kind::SignatureMismatch:
        return S3Error{QStringLiteral("SignatureDoesNotMatch"), failure.message, 403, {}}
            .with(QStringLiteral("AWSAccessKeyId"), failure.accessKeyId)
            .with(QStringLiteral("StringToSign"), failure.stringToSign)
            .with(QStringLiteral("SignatureProvided"), failure.signatureProvided)
            .with(QStringLiteral("StringToSignBytes"), spacedHex(failure.stringToSign))
            .with(QStringLiteral("CanonicalRequest"), failure.canonicalRequest)
            .with(QStringLiteral("CanonicalRequestBytes"), spacedHex(failure.canonicalRequest));
    }
    // A kind without a case of its own ends here and is answered with a plain AccessDenied.
    return accessDenied();
}
