/*
 * Checks AWS Signature Version 4 on HTTP requests, whether signed in an Authorization header or
 * presigned in the query. fromHttp copies a request into a SigV4Input; verify picks the form,
 * headerClaim or queryClaim reduces it to a Claim, and check tests that Claim against the stored
 * credentials, the given time and a freshly computed signature. The first step that fails fills
 * result.failure and ends the work. result.caller is set only once the signature has matched.
 */
#include "sigv4_verifier.h"

#include <signing/aws_crypto.h>
#include <signing/sigv4.h>
#include <signing/srp.h>

#include <httplib.h>

#include <QTimeZone>

namespace {

const QString kUnsignedPayload = QStringLiteral("UNSIGNED-PAYLOAD");

// Lowers the request's names but not lowerName, which must therefore be passed in lower case. The
// first match wins when a header is repeated. present tells an absent header from an empty one, as
// both return an empty value.
QByteArray headerValue(const QList<std::pair<QByteArray, QByteArray>> &headers, const QByteArray &lowerName,
                       bool *present = nullptr)
{
    for (const auto &[name, value] : headers) {
        if (name.toLower() == lowerName) {
            if (present)
                *present = true;
            return value.trimmed();
        }
    }
    if (present)
        *present = false;
    return {};
}

// Query names are compared exactly, case included, unlike header names; the first of several equal
// names wins.
QString queryValue(const QList<std::pair<QString, QString>> &query, const QString &name, bool *present = nullptr)
{
    for (const auto &[key, value] : query) {
        if (key == name) {
            if (present)
                *present = true;
            return value;
        }
    }
    if (present)
        *present = false;
    return {};
}

// "20150830T123600Z", nothing else.
QDateTime parseAmzDate(const QString &text)
{
    static const QString format = QStringLiteral("yyyyMMdd'T'HHmmss'Z'");
    // Eight date digits, the T, six time digits and the Z make 16 characters.
    if (text.size() != 16)
        return {};
    QDateTime time = QDateTime::fromString(text, format);
    if (!time.isValid())
        return {};
    // The quoted Z in the format is plain text, so the parsed value counts as local time. Setting
    // the zone keeps the clock reading and relabels it: 12:36 stays 12:36, now in UTC. Without
    // this, the time would be off by the machine's UTC offset.
    time.setTimeZone(QTimeZone::utc());
    return time;
}

SigV4Failure failure(SigV4Failure::Kind kind, const QString &message)
{
    SigV4Failure f;
    f.kind = kind;
    f.message = message;
    return f;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

SigV4Input SigV4Input::fromHttp(const httplib::Request &req, const QString &path)
{
    SigV4Input input;
    input.method = QByteArray::fromStdString(req.method);
    input.path = path;
    const QByteArray target = QByteArray::fromStdString(req.target);
    const qsizetype question = target.indexOf('?');
    // Parsed from the raw target and not taken from httplib's own parameters, so that parseQuery's
    // decoding rules apply to what is signed.
    if (question >= 0)
        input.query = SigV4Verifier::parseQuery(target.mid(question + 1));
    for (const auto &[name, value] : req.headers)
        input.headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
    // Computed from the body received, never from a header, so a hash claimed by the client can be
    // tested against it.
    input.bodyHash = AwsCrypto::sha256Hex(QByteArray::fromStdString(req.body));
    return input;
}

// Gives the path still percent-encoded, as sent: "/a%20b?x=1" yields "/a%20b".
QByteArray SigV4Input::wirePath(const httplib::Request &req)
{
    const QByteArray target = QByteArray::fromStdString(req.target);
    const qsizetype question = target.indexOf('?');
    return question < 0 ? target : target.left(question);
}

// What a request says about its own signing, brought to one shape from either form so that check
// can treat both nearly alike. Nothing in it is proven until check has compared the signatures.
struct SigV4Verifier::Claim
{
    SigV4::ParsedAuthorization authorization;
    QString amzDate; // the timestamp as it enters the string to sign
    QDateTime time;
    bool presigned = false;
    // Seconds of validity counted from time; stays 0 for header-signed requests, where check
    // applies the skew limit instead.
    qint64 expires = 0;
    // Kept as sent so that a PresignExpired failure can repeat it.
    QString expiresText;
    QString sessionToken;
    QString payloadHash;
    QList<std::pair<QString, QString>> query; // as signed (presigned: without X-Amz-Signature)
};

SigV4Verifier::SigV4Verifier(const CredentialsRegistry &credentials, QString region, QString service, bool s3)
    : m_credentials(credentials), m_region(std::move(region)), m_service(std::move(service)), m_s3(s3)
{
}

// A '%' without two hex digits after it is copied as it stands instead of being refused: "a%2Fb"
// becomes "a/b", while "100%" stays "100%".
QByteArray SigV4Verifier::percentDecode(const QByteArray &text, bool plusIsSpace)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            // For "%2F" this is 2 * 16 + 15 = 47, the code of '/'. The index then skips the two
            // digits, and the loop's own step skips the '%'.
            out.append(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.append(' ');
        } else {
            out.append(c);
        }
    }
    return out;
}

QList<std::pair<QString, QString>> SigV4Verifier::parseQuery(const QByteArray &query)
{
    QList<std::pair<QString, QString>> out;
    if (query.isEmpty())
        return out;
    // Splitting comes before decoding, so an encoded separator stays inside its value: "a=1%262&b"
    // gives a with "1&2" and b with "".
    for (const QByteArray &part : query.split('&')) {
        if (part.isEmpty())
            continue;
        // Only the first '=' separates, so a value such as "ab==" keeps its padding.
        const qsizetype equals = part.indexOf('=');
        const QByteArray name = equals < 0 ? part : part.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : part.mid(equals + 1);
        // '+' stays a plus sign, because SigV4 writes a space as %20; reading it as a space would
        // change the canonical query and break the signature.
        out.append({QString::fromUtf8(percentDecode(name, false)), QString::fromUtf8(percentDecode(value, false))});
    }
    return out;
}

SigV4Result SigV4Verifier::verify(const SigV4Input &request, const QDateTime &now) const
{
    SigV4Result result;
    bool hasHeader = false;
    // Presence alone decides the form: an empty Authorization header still counts as header
    // signing and later fails to parse.
    headerValue(request.headers, "authorization", &hasHeader);
    bool hasQuery = false;
    queryValue(request.query, QStringLiteral("X-Amz-Algorithm"), &hasQuery);
    if (hasHeader && hasQuery) {
        result.failure = failure(SigV4Failure::Kind::Malformed,
                                 QStringLiteral("Only one auth mechanism allowed; only the X-Amz-Algorithm query "
                                                "parameter or the Authorization header should be specified"));
        return result;
    }
    if (!hasHeader && !hasQuery) {
        result.failure = failure(SigV4Failure::Kind::Missing, QStringLiteral("Access Denied"));
        return result;
    }
    // Exactly one of the two flags is true here. The chosen method writes its reason into
    // result.failure whenever it returns nothing.
    const std::optional<Claim> claim =
        hasHeader ? headerClaim(request, result.failure) : queryClaim(request, result.failure);
    if (!claim)
        return result;
    return check(request, *claim, now);
}

// The scope's date must be the request's, and every signed header (host at least) must
// be in the request.
std::optional<SigV4Failure> SigV4Verifier::scopeAndSignedHeadersFault(const SigV4Input &request, const Claim &claim)
{
    // The first eight characters of "20150830T123600Z" are "20150830", which must equal the date
    // in the credential scope, since the signing key is derived from that date.
    if (claim.amzDate.left(8) != claim.authorization.dateStamp)
        return failure(SigV4Failure::Kind::Malformed,
                       QStringLiteral("Invalid credential date. Date is not the same as X-Amz-Date."));
    if (!claim.authorization.signedHeaders.contains("host"))
        return failure(SigV4Failure::Kind::Malformed, QStringLiteral("The host header must be signed."));
    for (const QByteArray &name : claim.authorization.signedHeaders) {
        bool present = false;
        // The signed name is looked up as it stands, so one that reaches this point with capitals
        // is reported as absent.
        headerValue(request.headers, name, &present);
        if (!present)
            return failure(SigV4Failure::Kind::Malformed,
                           QStringLiteral("The signed header %1 is not in the request.").arg(QString::fromLatin1(name)));
    }
    return std::nullopt;
}

std::optional<SigV4Verifier::Claim> SigV4Verifier::headerClaim(const SigV4Input &request,
                                                               SigV4Failure &fail) const
{
    Claim claim;
    const auto parsed = SigV4::parseAuthorization(headerValue(request.headers, "authorization"));
    if (!parsed) {
        fail = failure(SigV4Failure::Kind::Malformed, QStringLiteral("The authorization header is malformed."));
        return std::nullopt;
    }
    claim.authorization = *parsed;
    // The signature sits in a header here, so the whole query is signed; queryClaim has to leave
    // one parameter out.
    claim.query = request.query;

    bool hasAmzDate = false;
    const QByteArray amzDate = headerValue(request.headers, "x-amz-date", &hasAmzDate);
    // x-amz-date takes precedence over Date. If it is present but unreadable, the request is
    // refused without falling back to Date.
    if (hasAmzDate) {
        claim.amzDate = QString::fromLatin1(amzDate);
        claim.time = parseAmzDate(claim.amzDate);
    } else {
        claim.time = QDateTime::fromString(QString::fromLatin1(headerValue(request.headers, "date")), Qt::RFC2822Date);
        // The string to sign needs the compact form, so a Date header is rewritten into it; the
        // scope check below also reads its first eight characters.
        claim.amzDate = claim.time.isValid() ? SigV4::amzDate(claim.time) : QString();
    }
    if (!claim.time.isValid()) {
        fail = failure(SigV4Failure::Kind::Malformed,
                       QStringLiteral("AWS authentication requires a valid Date or x-amz-date header"));
        return std::nullopt;
    }
    if (const auto refused = scopeAndSignedHeadersFault(request, claim)) {
        fail = *refused;
        return std::nullopt;
    }
    // A missing header reads as "", which check refuses as InvalidToken.
    claim.sessionToken = QString::fromUtf8(headerValue(request.headers, "x-amz-security-token"));

    if (m_s3) {
        bool present = false;
        claim.payloadHash = QString::fromLatin1(headerValue(request.headers, "x-amz-content-sha256", &present));
        if (!present) {
            fail = failure(SigV4Failure::Kind::MissingContentHash,
                           QStringLiteral("Missing required header for this request: x-amz-content-sha256"));
            return std::nullopt;
        }
        // The canonical request will carry the header's value, not the computed hash. Without this
        // comparison a changed body would still pass, as the signature covers only the header's
        // claim. The literal UNSIGNED-PAYLOAD opts out of body checking.
        if (claim.payloadHash != kUnsignedPayload && claim.payloadHash != request.bodyHash) {
            fail = failure(SigV4Failure::Kind::ContentHashMismatch,
                           QStringLiteral("The provided 'x-amz-content-sha256' header does not match what was "
                                          "computed."));
            return std::nullopt;
        }
    } else {
        // The signature is checked over the hash of the body received, so a changed body shows up
        // later as SignatureMismatch and not as ContentHashMismatch.
        claim.payloadHash = request.bodyHash;
    }
    return claim;
}

std::optional<SigV4Verifier::Claim> SigV4Verifier::queryClaim(const SigV4Input &request, SigV4Failure &fail) const
{
    static const QString required =
        QStringLiteral("Query-string authentication version 4 requires the X-Amz-Algorithm, X-Amz-Credential, "
                       "X-Amz-Signature, X-Amz-Date, X-Amz-SignedHeaders, and X-Amz-Expires parameters.");
    Claim claim;
    claim.presigned = true;
    // An absent parameter reads as "" and needs no test of its own: it fails the algorithm
    // comparison, the parser, the date or the number conversion below.
    const auto q = [&](const char *name) { return queryValue(request.query, QLatin1String(name)); };
    if (q("X-Amz-Algorithm") != QLatin1String("AWS4-HMAC-SHA256")) {
        fail = failure(SigV4Failure::Kind::Malformed,
                       QStringLiteral("X-Amz-Algorithm only supports \"AWS4-HMAC-SHA256\""));
        return std::nullopt;
    }
    // The same components as an Authorization header, read by the same parser.
    const QString authorization = QStringLiteral("AWS4-HMAC-SHA256 Credential=%1, SignedHeaders=%2, Signature=%3")
                                      .arg(q("X-Amz-Credential"), q("X-Amz-SignedHeaders"), q("X-Amz-Signature"));
    const auto parsed = SigV4::parseAuthorization(authorization.toUtf8());
    claim.amzDate = q("X-Amz-Date");
    claim.time = parseAmzDate(claim.amzDate);
    bool expiresOk = false;
    claim.expiresText = q("X-Amz-Expires");
    claim.expires = claim.expiresText.toLongLong(&expiresOk);
    if (!parsed || !claim.time.isValid() || !expiresOk) {
        fail = failure(SigV4Failure::Kind::Malformed, required);
        return std::nullopt;
    }
    claim.authorization = *parsed;
    // Bounding the value here also keeps check's sum of signing time and expiry far from overflow.
    if (claim.expires < 1 || claim.expires > kMaxPresignSeconds) {
        fail = failure(SigV4Failure::Kind::Malformed,
                       QStringLiteral("X-Amz-Expires must be less than a week (in seconds) that is 604800"));
        return std::nullopt;
    }
    if (const auto refused = scopeAndSignedHeadersFault(request, claim)) {
        fail = *refused;
        return std::nullopt;
    }
    claim.sessionToken = q("X-Amz-Security-Token");
    // A signature cannot cover itself, so that one parameter is dropped. Every other pair stays in
    // order, X-Amz-Security-Token included, and so is part of what was signed.
    for (const auto &pair : request.query) {
        if (pair.first != QLatin1String("X-Amz-Signature"))
            claim.query.append(pair);
    }
    // For S3 the URL is signed before any body is known, so the literal takes the place of a hash
    // and the body is not covered by the signature.
    claim.payloadHash = m_s3 ? kUnsignedPayload : request.bodyHash;
    return claim;
}

SigV4Result SigV4Verifier::check(const SigV4Input &request, const Claim &claim, const QDateTime &now) const
{
    SigV4Result result;
    SigV4Failure &fail = result.failure;
    const SigV4::ParsedAuthorization &auth = claim.authorization;
    // Filled before the first test so that every refusal below carries them. They remain on
    // success too, so a filled failure does not by itself mean the request was refused.
    fail.accessKeyId = auth.accessKeyId;
    fail.requestTime = claim.amzDate;
    // The region and service named by the client go into the signing key below, so they are first
    // held to this verifier's own; otherwise a signature made for another service would verify
    // here.
    if (auth.region != m_region || auth.service != m_service) {
        fail.kind = SigV4Failure::Kind::WrongScope;
        fail.expectedRegion = m_region;
        fail.message = auth.region != m_region
                           ? QStringLiteral("The authorization header is malformed; the region '%1' is wrong; "
                                            "expecting '%2'")
                                 .arg(auth.region, m_region)
                           : QStringLiteral("Credential should be scoped to correct service: '%1'.").arg(m_service);
        return result;
    }
    const std::optional<TemporaryCredentials> credentials = m_credentials.find(auth.accessKeyId);
    if (!credentials) {
        fail.kind = SigV4Failure::Kind::UnknownKey;
        fail.message = QStringLiteral("The AWS Access Key Id you provided does not exist in our records.");
        return result;
    }
    // An empty token is refused without asking the registry, so a key id and a good signature are
    // not enough alone.
    if (claim.sessionToken.isEmpty() || !m_credentials.sessionTokenMatches(auth.accessKeyId, claim.sessionToken)) {
        fail.kind = SigV4Failure::Kind::InvalidToken;
        fail.message = QStringLiteral("The provided token is malformed or otherwise invalid.");
        return result;
    }
    const qint64 nowSeconds = now.toSecsSinceEpoch();
    // The moment of expiry already counts as expired: credentials that end at second 1000 are
    // refused at 1000.
    if (credentials->expiration <= nowSeconds) {
        fail.kind = SigV4Failure::Kind::ExpiredToken;
        fail.message = QStringLiteral("The provided token has expired.");
        return result;
    }
    const qint64 signedAt = claim.time.toSecsSinceEpoch();
    // A presigned URL lives by its own window. Signed at 1000 with 60 seconds, it works up to and
    // including 1060 and fails at 1061; the skew allowance applies only to a signing time in the
    // future. A header signature has no window, so its time may differ from now by the skew limit
    // in either direction.
    if (claim.presigned) {
        if (signedAt > nowSeconds + kMaxSkewSeconds) {
            fail.kind = SigV4Failure::Kind::PresignNotYetValid;
            fail.message = QStringLiteral("Request is not yet valid");
            return result;
        }
        if (nowSeconds > signedAt + claim.expires) {
            fail.kind = SigV4Failure::Kind::PresignExpired;
            fail.message = QStringLiteral("Request has expired");
            fail.expires = claim.expiresText;
            return result;
        }
    } else if (qAbs(nowSeconds - signedAt) > kMaxSkewSeconds) {
        fail.kind = SigV4Failure::Kind::Skewed;
        fail.message = QStringLiteral("The difference between the request time and the current time is too large.");
        return result;
    }

    SigV4::Request canonical;
    canonical.method = request.method;
    canonical.path = request.path;
    // Uses the claim's query and not the request's, because a presigned one still contains
    // X-Amz-Signature there.
    canonical.query = claim.query;
    canonical.headers = request.headers;
    canonical.payloadHash = claim.payloadHash;
    const QString canonicalRequest = SigV4::canonicalRequest(canonical, auth.signedHeaders, !m_s3);
    const QString scope = SigV4::credentialScope(auth.dateStamp, auth.region, auth.service);
    const QString stringToSign = SigV4::stringToSign(claim.amzDate, scope, canonicalRequest);
    // The signature is rebuilt from the stored secret; the client sends only the key id and its
    // result, so a match shows that it holds the same secret.
    const QString expected =
        SigV4::signature(SigV4::signingKey(credentials->secretKey, auth.dateStamp, auth.region, auth.service),
                         stringToSign);
    // The comparison takes the same time wherever the texts differ, so timing does not reveal how
    // much of a guess was right. Lowering the client's hex lets upper-case digits match.
    if (!Srp::constantTimeEquals(expected.toLatin1(), auth.signature.toLower().toLatin1())) {
        fail.kind = SigV4Failure::Kind::SignatureMismatch;
        fail.message = QStringLiteral("The request signature we calculated does not match the signature you "
                                      "provided. Check your key and signing method.");
        // Returned so that a client can compare them with what it signed and find the differing
        // part.
        fail.canonicalRequest = canonicalRequest;
        fail.stringToSign = stringToSign;
        fail.signatureProvided = auth.signature;
        return result;
    }
    result.caller = *credentials;
    return result;
}
