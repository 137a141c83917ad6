/*
 * Judges the fields of a POST upload form and turns an accepted form into a Grant. verify() goes
 * through required fields, credential scope, caller and token, policy signature, expiration,
 * conditions, uncovered fields and the final key, and the first check that fails decides the
 * answer. readConditions() brings the policy's two JSON notations into one shape, so a single loop
 * can test them. No state is kept between calls. The file's size is not known at this point, so
 * its limits travel in the Grant for checkSize() to apply later.
 */
#include "bucket_post_policy.h"

#include "bucket_address.h"

#include <signing/sigv4.h>
#include <signing/srp.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cmath>

namespace {

const QString kAlgorithm = QStringLiteral("AWS4-HMAC-SHA256");
const QString kDefaultContentType = QStringLiteral("binary/octet-stream");
constexpr qint64 kMaxKeyBytes = 1024;

// One condition of the policy, its field name lower-cased and without "$".
struct Condition
{
    QString op; // "eq", "starts-with" or "content-length-range"
    QString name;
    QString written; // the name as the policy writes it, for messages
    QString value;
    qint64 min = 0;
    qint64 max = 0;

    // Rebuilds the condition in array notation for error messages, also when the policy wrote it
    // as an object: {"acl": "private"} comes out as ["eq", "$acl", "private"].
    QString echo() const
    {
        if (op == QLatin1String("content-length-range"))
            return QStringLiteral("[\"content-length-range\", %1, %2]").arg(min).arg(max);
        return QStringLiteral("[\"%1\", \"$%2\", \"%3\"]").arg(op, written, value);
    }
};

// The first field of that name wins when it was sent more than once. An absent field and an empty
// one both return an empty string; only the present flag tells them apart.
QString formField(const BucketPostPolicy::Form &form, const QString &lowerName, bool *present = nullptr)
{
    for (const auto &[name, value] : form.fields) {
        if (name.compare(lowerName, Qt::CaseInsensitive) == 0) {
            if (present)
                *present = true;
            return value;
        }
    }
    if (present)
        *present = false;
    return {};
}

// For a readable policy that has run out or that the form does not meet. A policy that cannot be
// read goes through invalidPolicy() instead.
S3Error policyFailed(const QString &detail)
{
    return S3Error::accessDenied(QStringLiteral("Invalid according to Policy: ") + detail);
}

S3Error invalidPolicy(const QString &detail)
{
    return {QStringLiteral("InvalidPolicyDocument"), QStringLiteral("Invalid Policy: ") + detail, 400, {}};
}

// A whole number of bytes, as a JSON number or as text; none for anything else (fractions,
// 1e300, and what JSON readers make of NaN or infinity).
std::optional<qint64> integer(const QJsonValue &value)
{
    constexpr double kLargest = 9007199254740992.0; // 2^53: every integer up to here is exact
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Has to precede the cast, since converting a double outside the range of qint64 is
        // undefined. 1.5 fails because its floor is 1.
        if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > kLargest)
            return std::nullopt;
        return qint64(number);
    }
    // A value that is neither number nor text reads as an empty string here, which does not
    // convert, so null or true also yields none.
    bool ok = false;
    const qint64 number = value.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

// The conditions of the policy, or the InvalidPolicyDocument error for one that is not.
std::variant<QList<Condition>, S3Error> readConditions(const QJsonValue &value)
{
    if (!value.isArray())
        return invalidPolicy(QStringLiteral("Policy missing conditions."));
    QList<Condition> conditions;
    for (const QJsonValue &entry : value.toArray()) {
        // Built up front because every refusal below quotes the entry. An entry that is neither
        // object nor array is quoted as [].
        const QString text = QString::fromUtf8(
            entry.isObject() ? QJsonDocument(entry.toObject()).toJson(QJsonDocument::Compact)
                             : QJsonDocument(entry.toArray()).toJson(QJsonDocument::Compact));
        const S3Error invalid = invalidPolicy(QStringLiteral("Invalid Condition: ") + text);
        if (entry.isObject()) {
            const QJsonObject object = entry.toObject();
            // An object may hold several names, and each becomes an "eq" condition of its own.
            // Names have no "$" in this notation, so none is cut off.
            for (auto it = object.begin(); it != object.end(); ++it) {
                if (!it.value().isString())
                    return invalid;
                conditions.append({QStringLiteral("eq"), it.key().toLower(), it.key(), it.value().toString()});
            }
            continue;
        }
        const QJsonArray array = entry.toArray();
        if (!entry.isArray() || array.size() != 3)
            return invalid;
        // An operator that is not a string turns into empty text and ends in the last branch,
        // which refuses it.
        const QString op = array[0].toString().toLower();
        if (op == QLatin1String("content-length-range")) {
            const auto min = integer(array[1]);
            const auto max = integer(array[2]);
            // Equal bounds are allowed and demand one exact size.
            if (!min || !max || *min < 0 || *max < *min)
                return invalid;
            Condition range{op, {}, {}, {}};
            range.min = *min;
            range.max = *max;
            conditions.append(range);
        } else if (op == QLatin1String("eq") || op == QLatin1String("starts-with")) {
            const QString name = array[1].toString();
            // A lone "$" names no field and is refused, as is a name without it. The "$" is
            // stripped below so that names from both notations compare alike.
            if (!name.startsWith(u'$') || name.size() < 2 || !array[2].isString())
                return invalid;
            conditions.append({op, name.mid(1).toLower(), name.mid(1), array[2].toString()});
        } else {
            return invalid;
        }
    }
    return conditions;
}

// Fields that may be sent without a condition. The policy cannot contain itself or the signature
// made over it. The name must already be lower-cased.
bool isUncheckedField(const QString &lowerName)
{
    return lowerName == QLatin1String("x-amz-signature") || lowerName == QLatin1String("file") ||
           lowerName == QLatin1String("policy") || lowerName.startsWith(QLatin1String("x-ignore-"));
}

} // namespace

BucketPostPolicy::BucketPostPolicy(const CredentialsRegistry &credentials, QString bucket, QString region)
    : m_credentials(credentials), m_bucket(std::move(bucket)), m_region(std::move(region))
{
}

// Both bounds are inclusive: for 1 to 10, size 0 is too small, 10 passes and 11 is too large. A
// maximum of 0 is a real limit that admits just an empty file, which is why "no limit" is -1.
std::optional<S3Error> BucketPostPolicy::Grant::checkSize(qint64 size) const
{
    if (maxSize >= 0 && size > maxSize)
        return S3Error{QStringLiteral("EntityTooLarge"),
                       QStringLiteral("Your proposed upload exceeds the maximum allowed size"), 400, {}}
            .with(QStringLiteral("ProposedSize"), QString::number(size))
            .with(QStringLiteral("MaxSizeAllowed"), QString::number(maxSize));
    if (size < minSize)
        return S3Error{QStringLiteral("EntityTooSmall"),
                       QStringLiteral("Your proposed upload is smaller than the minimum allowed size"), 400, {}}
            .with(QStringLiteral("ProposedSize"), QString::number(size))
            .with(QStringLiteral("MinSizeAllowed"), QString::number(minSize));
    return std::nullopt;
}

std::variant<BucketPostPolicy::Grant, S3Error> BucketPostPolicy::verify(const Form &form, const QDateTime &now) const
{
    // Tests presence alone; a field sent empty passes here and is left to the checks below. With
    // several missing, the first in this list is the one named.
    for (const char *name : {"key", "policy", "x-amz-algorithm", "x-amz-credential", "x-amz-date", "x-amz-signature"}) {
        bool present = false;
        formField(form, QLatin1String(name), &present);
        if (!present)
            return S3Error::invalidArgument(QStringLiteral("Bucket POST must contain a field named '%1'.  If it is "
                                                           "specified, please check the order of the fields.")
                                                .arg(QLatin1String(name)))
                .with(QStringLiteral("ArgumentName"), QLatin1String(name))
                .with(QStringLiteral("ArgumentValue"), QString());
    }
    if (formField(form, QStringLiteral("x-amz-algorithm")) != kAlgorithm)
        return S3Error::invalidArgument(QStringLiteral("X-Amz-Algorithm only supports \"AWS4-HMAC-SHA256\""));

    const QString credential = formField(form, QStringLiteral("x-amz-credential"));
    const QStringList scope = credential.split(u'/');
    // The count of five parts is tested first, because the short-circuit then guards every later
    // index into scope, here and in the next condition.
    const bool dateOk = scope.size() == 5 && scope[1].size() == 8 &&
                        std::all_of(scope[1].begin(), scope[1].end(), [](QChar c) { return c.isDigit(); });
    if (!dateOk || scope[4] != QLatin1String("aws4_request") || scope[0].isEmpty())
        return S3Error::invalidArgument(QStringLiteral("Error parsing the X-Amz-Credential parameter; the Credential "
                                                       "is mal-formed; expecting \"<YOUR-AKID>/YYYYMMDD/REGION/"
                                                       "SERVICE/aws4_request\"."))
            .with(QStringLiteral("ArgumentName"), QStringLiteral("x-amz-credential"))
            .with(QStringLiteral("ArgumentValue"), credential);
    // The signing key is derived from these same parts further down, so region and service have to
    // be pinned before they are used.
    if (scope[2] != m_region || scope[3] != QLatin1String("s3"))
        return S3Error::invalidArgument(QStringLiteral("Error parsing the X-Amz-Credential parameter; the region "
                                                       "'%1' is wrong; expecting '%2'")
                                            .arg(scope[2], m_region))
            .with(QStringLiteral("ArgumentName"), QStringLiteral("x-amz-credential"))
            .with(QStringLiteral("ArgumentValue"), credential);

    const std::optional<TemporaryCredentials> caller = m_credentials.find(scope[0]);
    if (!caller)
        return S3Error{QStringLiteral("InvalidAccessKeyId"),
                       QStringLiteral("The AWS Access Key Id you provided does not exist in our records."), 403, {}}
            .with(QStringLiteral("AWSAccessKeyId"), scope[0]);
    const QString token = formField(form, QStringLiteral("x-amz-security-token"));
    if (token.isEmpty() || !m_credentials.sessionTokenMatches(scope[0], token))
        return S3Error{QStringLiteral("InvalidToken"),
                       QStringLiteral("The provided token is malformed or otherwise invalid."), 400, {}};
    // A credential is refused from the very second it expires, whereas the policy below is still
    // accepted at its exact expiration instant.
    if (caller->expiration <= now.toSecsSinceEpoch())
        return S3Error{QStringLiteral("ExpiredToken"), QStringLiteral("The provided token has expired."), 400, {}};

    const QString policyText = formField(form, QStringLiteral("policy"));
    // Strict decoding: by default Qt skips characters outside the alphabet, and damaged text would
    // then decode to something else. The parse result below counts only if decoding succeeded.
    const auto decoded =
        QByteArray::fromBase64Encoding(policyText.toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(decoded.decoded, &parseError);
    if (!decoded || parseError.error != QJsonParseError::NoError || !document.isObject())
        return invalidPolicy(QStringLiteral("Invalid JSON."));

    const QString signatureSent = formField(form, QStringLiteral("x-amz-signature"));
    // Computed over the Base64 text exactly as sent, not over the decoded JSON, and with the day
    // taken from the credential rather than from the clock.
    const QString expected =
        SigV4::signature(SigV4::signingKey(caller->secretKey, scope[1], scope[2], scope[3]), policyText);
    // The signature sent is lower-cased first, so upper-case hex digits are accepted too.
    if (!Srp::constantTimeEquals(expected.toLatin1(), signatureSent.toLower().toLatin1()))
        return S3Error{QStringLiteral("SignatureDoesNotMatch"),
                       QStringLiteral("The request signature we calculated does not match the signature you "
                                      "provided. Check your key and signing method."),
                       403, {}}
            .with(QStringLiteral("AWSAccessKeyId"), scope[0])
            .with(QStringLiteral("StringToSign"), policyText)
            .with(QStringLiteral("SignatureProvided"), signatureSent);

    // The policy's content is acted on from here, after its signature has held.
    const QJsonObject policy = document.object();
    const QString expirationText = policy.value(QStringLiteral("expiration")).toString();
    const QDateTime expiration = QDateTime::fromString(expirationText, Qt::ISODateWithMs);
    // Also catches an expiration that is not a string, which reads as empty text.
    if (expirationText.isEmpty())
        return invalidPolicy(QStringLiteral("Policy missing expiration."));
    // The trailing Z is required because a time without a zone would be read as local time and
    // shift the deadline by the machine's offset.
    if (!expiration.isValid() || !expirationText.endsWith(u'Z'))
        return invalidPolicy(QStringLiteral("Invalid 'expiration' value: '%1'").arg(expirationText));
    if (now > expiration)
        return policyFailed(QStringLiteral("Policy expired."));

    const auto read = readConditions(policy.value(QStringLiteral("conditions")));
    if (const S3Error *error = std::get_if<S3Error>(&read))
        return *error;
    Grant grant;
    grant.caller = *caller;
    QSet<QString> covered;
    bool bucketCondition = false;
    for (const Condition &condition : std::get<QList<Condition>>(read)) {
        if (condition.op == QLatin1String("content-length-range")) {
            // Several ranges are intersected: 0 to 100 with 10 to 50 leaves 10 to 50. The first
            // maximum replaces -1 outright, since qMin would keep the -1. Ranges that do not
            // overlap leave a minimum above the maximum, and every size is then refused.
            grant.minSize = qMax(grant.minSize, condition.min);
            grant.maxSize = grant.maxSize < 0 ? condition.max : qMin(grant.maxSize, condition.max);
            continue;
        }
        covered.insert(condition.name);
        bool present = true;
        QString value;
        // The bucket is where the form was posted, so the condition is compared with this bucket
        // and not with a form field.
        if (condition.name == QLatin1String("bucket")) {
            bucketCondition = true;
            value = m_bucket;
        } else {
            value = formField(form, condition.name, &present);
        }
        // Presence is asked for separately: a missing field reads as empty and would otherwise
        // satisfy ["starts-with", "$name", ""], which accepts any value but still needs the field.
        const bool holds = present && (condition.op == QLatin1String("eq") ? value == condition.value
                                                                          : value.startsWith(condition.value));
        if (!holds)
            return policyFailed(QStringLiteral("Policy Condition failed: ") + condition.echo());
    }
    // Gathers all uncovered names, each once, so that one answer lists them together.
    QStringList extra;
    for (const auto &[name, value] : form.fields) {
        const QString lower = name.toLower();
        if (!isUncheckedField(lower) && !covered.contains(lower) && !extra.contains(lower))
            extra.append(lower);
    }
    if (!extra.isEmpty())
        return policyFailed(QStringLiteral("Extra input fields: ") + extra.join(QStringLiteral(", ")));
    // A policy that names no bucket is refused even when all its other conditions hold.
    if (!bucketCondition)
        return policyFailed(QStringLiteral("Policy Condition failed: [\"eq\", \"$bucket\", \"%1\"]").arg(m_bucket));

    grant.key = formField(form, QStringLiteral("key"));
    // The conditions were tested on the key as sent. With the file a.txt, "v1/u/${filename}"
    // becomes "v1/u/a.txt", and the checks below work on this final key.
    grant.key.replace(QStringLiteral("${filename}"), form.fileName);
    if (grant.key.isEmpty())
        return S3Error::invalidArgument(QStringLiteral("User key must have a length greater than 0."));
    // The limit counts UTF-8 bytes, not characters: 600 times "é" is 1200 bytes and too long.
    if (grant.key.toUtf8().size() > kMaxKeyBytes)
        return S3Error{QStringLiteral("KeyTooLongError"), QStringLiteral("Your key is too long"), 400, {}};
    bool hasType = false;
    grant.contentType = formField(form, QStringLiteral("content-type"), &hasType);
    if (!hasType || grant.contentType.isEmpty())
        grant.contentType = kDefaultContentType;
    grant.successActionStatus = formField(form, QStringLiteral("success_action_status"));

    // The policy is signed with the caller's own secret, so its conditions cannot confine the
    // caller to its own prefix; this check does.
    if (!caller->authenticated || caller->sub.isEmpty() ||
        !grant.key.startsWith(BucketAddress::userPrefix(caller->sub)))
        return S3Error::accessDenied();
    return grant;
}
