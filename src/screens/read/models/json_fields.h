#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <vector>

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

// A JSON array whose every entry reads as an Item (`Item::fromJson`); nothing when it is
// not an array or one entry does not read.
template<typename Item>
std::optional<std::vector<Item>> listOf(const QJsonValue &json)
{
    if (!json.isArray())
        return std::nullopt;
    std::vector<Item> items;
    for (const QJsonValue &entry : json.toArray()) {
        std::optional<Item> item = Item::fromJson(entry);
        if (!item)
            return std::nullopt;
        items.push_back(std::move(*item));
    }
    return items;
}

} // namespace JsonFields
