#include "webview_event.h"

#include "json_fields.h"

#include <QJsonArray>

namespace ReadEvents {

namespace {
const QString kType = QStringLiteral("type");

OrderedJson textOrNull(const std::optional<QString> &text)
{
    return text ? OrderedJson(*text) : OrderedJson();
}
} // namespace

std::optional<TocItem> TocItem::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    const auto title = JsonFields::text(object, "title");
    const auto href = JsonFields::text(object, "href");
    auto subitems = JsonFields::listOf<TocItem>(object.value(QStringLiteral("subitems")));
    if (!title || !href || !subitems)
        return std::nullopt;
    return TocItem{*title, *href, std::move(*subitems)};
}

TocNode TocItem::toNode() const
{
    TocNode node{title, href, {}};
    for (const TocItem &item : subitems)
        node.children.push_back(item.toNode());
    return node;
}

OrderedJson BookOpenEvent::toJson() const
{
    OrderedJson list = OrderedJson::array();
    for (const QString &cfiRange : highlights)
        list.append(OrderedJson::object({{QStringLiteral("cfiRange"), cfiRange}}));
    return OrderedJson::object({{kType, "book.open"},
                                {QStringLiteral("filePath"), filePath},
                                {QStringLiteral("position"), textOrNull(position)},
                                {QStringLiteral("highlightColor"), highlightColor},
                                {QStringLiteral("settings"), settings.toJson()},
                                {QStringLiteral("desktop"), QJsonValue(desktop)},
                                {QStringLiteral("highlights"), list}});
}

OrderedJson PositionUpdateEvent::toJson() const
{
    const std::optional<QString> directionName =
        direction ? std::optional<QString>(LibraryEnums::memberName(*direction)) : std::nullopt;
    return OrderedJson::object({{kType, "position.update"},
                                {QStringLiteral("position"), textOrNull(position)},
                                {QStringLiteral("direction"), textOrNull(directionName)}});
}

OrderedJson SettingsUpdatedEvent::toJson() const
{
    return OrderedJson::object({{kType, "settings.updated"}, {QStringLiteral("settings"), settings.toJson()}});
}

std::optional<PositionUpdatedEvent> PositionUpdatedEvent::fromJson(const QJsonObject &json)
{
    const auto title = JsonFields::optionalText(json, "title");
    const auto cfi = JsonFields::text(json, "cfi");
    const auto currentPage = JsonFields::integer(json, "currentPage");
    const auto pageTotal = JsonFields::integer(json, "pageTotal");
    if (!title || !cfi || !currentPage || !pageTotal)
        return std::nullopt;
    return PositionUpdatedEvent{{}, *title, *cfi, *currentPage, *pageTotal};
}

std::optional<TocLoadedEvent> TocLoadedEvent::fromJson(const QJsonObject &json)
{
    auto toc = JsonFields::listOf<TocItem>(json.value(QStringLiteral("toc")));
    if (!toc)
        return std::nullopt;
    return TocLoadedEvent{{}, std::move(*toc)};
}

std::optional<HighlightAddedEvent> HighlightAddedEvent::fromJson(const QJsonObject &json)
{
    const auto cfiRange = JsonFields::text(json, "cfiRange");
    const auto text = JsonFields::text(json, "text");
    if (!cfiRange || !text)
        return std::nullopt;
    return HighlightAddedEvent{{}, *cfiRange, *text};
}

} // namespace ReadEvents
