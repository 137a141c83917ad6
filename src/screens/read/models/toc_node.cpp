/*
 * Builds a tree of TocNode from nested JSON arrays by mutual recursion: level() reads an array and
 * calls entry() for its elements, which calls level() for the sub-entries. A failure at any depth
 * is passed up, so no partial tree comes back. entriesLeft is shared by reference, so its limit
 * covers the whole tree.
 */
#include "toc_node.h"

#include "json_fields.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

std::optional<std::vector<TocNode>> level(const QJsonValue &json, TocTarget target, int &entriesLeft, int depth);

std::optional<TocNode> entry(const QJsonValue &json, TocTarget target, int &entriesLeft, int depth)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    const auto title = JsonFields::text(object, "title", MessageBounds::kTitle);
    QVariant where;
    if (target == TocTarget::Href) {
        if (const auto href = JsonFields::text(object, "href", MessageBounds::kPosition))
            where = *href;
    } else if (const auto page = JsonFields::integer(object, "pageNumber", 1, MessageBounds::kMaxPage)) {
        where = *page;
    }
    if (!title || !where.isValid())
        return std::nullopt;
    // The member is required: a missing "subitems" is not an array and refuses the whole tree,
    // while an empty array marks a leaf.
    auto children = level(object.value(QStringLiteral("subitems")), target, entriesLeft, depth + 1);
    if (!children)
        return std::nullopt;
    return TocNode{*title, where, std::move(*children)};
}

std::optional<std::vector<TocNode>> level(const QJsonValue &json, TocTarget target, int &entriesLeft, int depth)
{
    if (!json.isArray())
        return std::nullopt;
    const QJsonArray entries = json.toArray();
    // Tested before the depth, so entries at depth 32 can still carry their empty array at depth
    // 33.
    if (entries.isEmpty())
        return std::vector<TocNode>();
    if (depth > MessageBounds::kTocDepth || entries.size() > entriesLeft)
        return std::nullopt;
    entriesLeft -= int(entries.size());
    std::vector<TocNode> nodes;
    nodes.reserve(size_t(entries.size()));
    for (const QJsonValue &json : entries) {
        std::optional<TocNode> node = entry(json, target, entriesLeft, depth);
        if (!node)
            return std::nullopt;
        nodes.push_back(std::move(*node));
    }
    return nodes;
}

} // namespace

std::optional<std::vector<TocNode>> tocFromJson(const QJsonValue &json, TocTarget target)
{
    int entriesLeft = MessageBounds::kTocEntries;
    return level(json, target, entriesLeft, 1);
}
