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

// What is left of the contents tree's entries while one tree is read.
struct TreeBudget
{
    int entriesLeft = MessageBounds::kTocEntries;
};

// One level of a contents tree: a JSON array whose every entry reads as an Item
// (`Item::fromJson(entry, budget, depth)`, which reads its own sub-entries at depth + 1).
// Nothing when it is not an array, one entry does not read, the tree has more entries
// than the budget or a non-empty level lies deeper than MessageBounds::kTocDepth.
template<typename Item>
std::optional<std::vector<Item>> treeLevel(const QJsonValue &json, TreeBudget &budget, int depth)
{
    if (!json.isArray())
        return std::nullopt;
    const QJsonArray entries = json.toArray();
    if (entries.isEmpty())
        return std::vector<Item>();
    if (depth > MessageBounds::kTocDepth || entries.size() > budget.entriesLeft)
        return std::nullopt;
    budget.entriesLeft -= int(entries.size());
    std::vector<Item> items;
    items.reserve(size_t(entries.size()));
    for (const QJsonValue &entry : entries) {
        std::optional<Item> item = Item::fromJson(entry, budget, depth);
        if (!item)
            return std::nullopt;
        items.push_back(std::move(*item));
    }
    return items;
}

} // namespace JsonFields
