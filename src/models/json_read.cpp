/*
 * Reads typed values out of JSON objects for the record classes and turns each mismatch into a
 * RecordError. The required readers throw on a missing member, while the optional ones return
 * nothing for missing or null. All of them report through fail, which does not return, so the code
 * after a check can rely on it.
 */
#include "json_read.h"

#include <QJsonValue>
#include <QRegularExpression>

namespace JsonRead {

void fail(const char *record, const QString &key, const QString &why)
{
    // Gives texts such as Book: "title" is missing. One arg call fills all three places, so a "%2"
    // inside quoted input stays as it is.
    throw RecordError(QStringLiteral("%1: \"%2\" %3").arg(QLatin1String(record), key, why).toStdString());
}

namespace {
QString typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a text");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("missing");
}
} // namespace

QString requiredString(const QJsonObject &json, const char *record, const QString &key)
{
    const QJsonValue value = json.value(key);
    // A missing key is told apart from an explicit null, which falls to the next check and reads
    // "must be a text, not null".
    if (value.isUndefined())
        fail(record, key, QStringLiteral("is missing"));
    if (!value.isString())
        fail(record, key, QStringLiteral("must be a text, not %1").arg(typeName(value)));
    return value.toString();
}

std::optional<QString> optionalString(const QJsonObject &json, const char *record, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        fail(record, key, QStringLiteral("must be a text or null, not %1").arg(typeName(value)));
    return value.toString();
}

QJsonObject requiredObject(const QJsonObject &json, const char *record, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined())
        fail(record, key, QStringLiteral("is missing"));
    if (!value.isObject())
        fail(record, key, QStringLiteral("must be an object, not %1").arg(typeName(value)));
    return value.toObject();
}

std::optional<QJsonObject> optionalObject(const QJsonObject &json, const char *record, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isObject())
        fail(record, key, QStringLiteral("must be an object or null, not %1").arg(typeName(value)));
    return value.toObject();
}

// Missing or non-text values already fail in requiredString, so the message here concerns only
// text that Instant::parse turns down.
Instant requiredInstant(const QJsonObject &json, const char *record, const QString &key)
{
    const QString text = requiredString(json, record, key);
    const auto instant = Instant::parse(text);
    if (!instant)
        fail(record, key, QStringLiteral("\"%1\" is not an ISO 8601 date-time").arg(text));
    return *instant;
}

qint64 parseInteger(const QString &text, const char *record, const QString &key)
{
    static const QRegularExpression decimal(QStringLiteral(R"(^\s*[+-]?\d+\s*$)"));
    bool ok = false;
    // ok stays false when the pattern does not match, and toLongLong clears it on overflow, so
    // "12.5" and "9223372036854775808" both throw. Spaces around the digits and a leading sign are
    // accepted.
    const qint64 value = decimal.match(text).hasMatch() ? text.trimmed().toLongLong(&ok) : 0;
    if (!ok)
        fail(record, key, QStringLiteral("\"%1\" is not a decimal integer").arg(text));
    return value;
}

} // namespace JsonRead
