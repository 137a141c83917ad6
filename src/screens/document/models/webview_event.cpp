#include "webview_event.h"

#include "screens/read/models/json_fields.h"

#include <QJsonArray>

namespace DocumentEvents {

namespace {
const QString kType = QStringLiteral("type");
} // namespace

std::optional<TocItem> TocItem::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    const auto title = JsonFields::text(object, "title");
    const auto pageNumber = JsonFields::integer(object, "pageNumber");
    auto subitems = JsonFields::listOf<TocItem>(object.value(QStringLiteral("subitems")));
    if (!title || !pageNumber || !subitems)
        return std::nullopt;
    return TocItem{*title, *pageNumber, std::move(*subitems)};
}

TocNode TocItem::toNode() const
{
    TocNode node{title, pageNumber, {}};
    for (const TocItem &item : subitems)
        node.children.push_back(item.toNode());
    return node;
}

OrderedJson DocumentOpenEvent::toJson() const
{
    OrderedJson list = OrderedJson::array();
    for (const DocumentHighlight &highlight : highlights) {
        list.append(OrderedJson::object(
            {{QStringLiteral("highlightId"), highlight.highlightId ? OrderedJson(*highlight.highlightId) : OrderedJson()},
             {QStringLiteral("position"), highlight.position}}));
    }
    return OrderedJson::object({{kType, "document.open"},
                                {QStringLiteral("filePath"), filePath},
                                {QStringLiteral("pageNumber"), QJsonValue(pageNumber)},
                                {QStringLiteral("highlightColor"), highlightColor},
                                {QStringLiteral("highlights"), list},
                                {QStringLiteral("fitToPage"), LibraryEnums::memberName(fitToPage)}});
}

OrderedJson PositionUpdateEvent::toJson() const
{
    return OrderedJson::object(
        {{kType, "position.update"},
         {QStringLiteral("highlightPosition"), highlightPosition ? OrderedJson(*highlightPosition) : OrderedJson()},
         {QStringLiteral("pageNumber"), pageNumber ? OrderedJson(QJsonValue(*pageNumber)) : OrderedJson()}});
}

OrderedJson ScaleUpdatedEvent::toJson() const
{
    return OrderedJson::object({{kType, "scale.updated"}, {QStringLiteral("scale"), OrderedJson::real(scale)}});
}

std::optional<DocumentLoadedEvent> DocumentLoadedEvent::fromJson(const QJsonObject &json)
{
    auto toc = JsonFields::listOf<TocItem>(json.value(QStringLiteral("toc")));
    const auto numOfPages = JsonFields::integer(json, "numOfPages");
    const auto initialScale = JsonFields::number(json, "initialScale");
    if (!toc || !numOfPages || !initialScale)
        return std::nullopt;
    return DocumentLoadedEvent{{}, std::move(*toc), *numOfPages, *initialScale};
}

std::optional<HighlightAddedEvent> HighlightAddedEvent::fromJson(const QJsonObject &json)
{
    const auto position = JsonFields::text(json, "position");
    const auto text = JsonFields::text(json, "text");
    if (!position || !text)
        return std::nullopt;
    return HighlightAddedEvent{{}, *position, *text};
}

} // namespace DocumentEvents
