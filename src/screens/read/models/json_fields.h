#pragma once

#include "message_bounds.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <vector>

// Reading one member of a page message by the kind the message contract gives it, within
// the bounds of MessageBounds. Each gives nothing when the member is missing, of another
// kind or out of bounds.
namespace JsonFields {

// A text of at most maxLength characters.
std::optional<QString> text(const QJsonObject &object, const char *key, qsizetype maxLength);
// A non-empty text of at most MessageBounds::kPosition characters: a place in the item.
std::optional<QString> position(const QJsonObject &object, const char *key);
// A JSON number without a fraction, from min to max.
std::optional<int> integer(const QJsonObject &object, const char *key, int min, int max);
// Any finite JSON number.
std::optional<double> number(const QJsonObject &object, const char *key);
// Missing or null: present but empty; a text of at most maxLength: the text; anything
// else: nothing.
std::optional<std::optional<QString>> optionalText(const QJsonObject &object, const char *key, qsizetype maxLength);

} // namespace JsonFields
