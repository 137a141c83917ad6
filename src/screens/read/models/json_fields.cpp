/*
 * Checks one member of a JSON object and returns it typed, or nothing if it breaks its rule.
 * position() builds on text(), and no value is trimmed or rounded to make it fit.
 */
#include "json_fields.h"

#include <cmath>

namespace JsonFields {

std::optional<QString> text(const QJsonObject &object, const char *key, qsizetype maxLength)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    QString text = value.toString();
    if (text.size() > maxLength)
        return std::nullopt;
    return text;
}

std::optional<QString> position(const QJsonObject &object, const char *key)
{
    auto place = text(object, key, MessageBounds::kPosition);
    if (!place || place->isEmpty())
        return std::nullopt;
    return place;
}

std::optional<int> integer(const QJsonObject &object, const char *key, int min, int max)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Tested as a double before the cast, so the conversion cannot overflow: 3.0 passes as 3,
    // while 3.5 is refused.
    if (std::trunc(number) != number || number < min || number > max)
        return std::nullopt;
    return static_cast<int>(number);
}

std::optional<double> number(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    return value.toDouble();
}

// The outer optional says whether the member is acceptable, the inner one whether it holds a text,
// so callers test the outer first.
std::optional<std::optional<QString>> optionalText(const QJsonObject &object, const char *key, qsizetype maxLength)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::optional<QString>();
    if (!value.isString() || value.toString().size() > maxLength)
        return std::nullopt;
    return std::optional<QString>(value.toString());
}

} // namespace JsonFields
