#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// Reading one member of a page message by the kind the message contract gives it. Each
// gives nothing when the member is missing or of another kind.
namespace JsonFields {

std::optional<QString> text(const QJsonObject &object, const char *key);
// A JSON number without a fraction that fits an int.
std::optional<int> integer(const QJsonObject &object, const char *key);
// Any JSON number.
std::optional<double> number(const QJsonObject &object, const char *key);
// Missing or null: present but empty; text: the text; anything else: nothing.
std::optional<std::optional<QString>> optionalText(const QJsonObject &object, const char *key);

} // namespace JsonFields
