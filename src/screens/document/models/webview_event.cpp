/*
 * Translates between the document page's JSON messages and the typed records in DocumentEvents.
 * The toJson methods write every key of a message, with null for a value that is not set. The
 * fromJson methods check all the fields they need first and build a record only when each one
 * passes, so DocumentPageState::dispatch can use the contents without checking them again.
 */
#include "webview_event.h"

#include "screens/read/models/json_fields.h"

#include <QJsonArray>

namespace DocumentEvents {

namespace {
const QString kType = QStringLiteral("type");
} // namespace

OrderedJson DocumentOpenEvent::toJson() const
{
    OrderedJson list = OrderedJson::array();
    for (const DocumentHighlight &highlight : highlights) {
        // A highlight without an id is still sent, with a null highlightId, so the page can draw
        // it from its position.
        list.append(OrderedJson::object(
            {{QStringLiteral("highlightId"), highlight.highlightId ? OrderedJson(*highlight.highlightId) : OrderedJson()},
             {QStringLiteral("position"), highlight.position}}));
    }
    return OrderedJson::object({{kType, "document.open"},
                                {QStringLiteral("filePath"), filePath},
                                {QStringLiteral("pageNumber"), QJsonValue(pageNumber)},
                                {QStringLiteral("highlightColor"), highlightColor},
                                {QStringLiteral("highlights"), list},
                                {QStringLiteral("fitToPage"), LibraryEnums::memberName(fitToPage)},
                                {QStringLiteral("scale"), scale ? OrderedJson(QJsonValue(*scale)) : OrderedJson()}});
}

OrderedJson PositionUpdateEvent::toJson() const
{
    // Both keys are written each time. Built through toPage(8), the message carries pageNumber 8
    // and a null highlightPosition; through toHighlight() it is the other way round.
    return OrderedJson::object(
        {{kType, "position.update"},
         {QStringLiteral("highlightPosition"), highlightPosition ? OrderedJson(*highlightPosition) : OrderedJson()},
         {QStringLiteral("pageNumber"), pageNumber ? OrderedJson(QJsonValue(*pageNumber)) : OrderedJson()}});
}

OrderedJson ScaleUpdatedEvent::toJson() const
{
    // Written with OrderedJson::real so that a whole zoom such as 2 keeps its decimal point.
    return OrderedJson::object({{kType, "scale.updated"}, {QStringLiteral("scale"), OrderedJson::real(scale)}});
}

namespace {
// Walks the table of contents depth first and stops at the first entry that points past the last
// page. An empty list passes, which also ends the recursion at entries without children.
bool pagesWithin(const std::vector<TocNode> &nodes, int numOfPages)
{
    for (const TocNode &node : nodes) {
        if (node.target.toInt() > numOfPages || !pagesWithin(node.children, numOfPages))
            return false;
    }
    return true;
}
} // namespace

std::optional<DocumentLoadedEvent> DocumentLoadedEvent::fromJson(const QJsonObject &json)
{
    auto toc = tocFromJson(json.value(QStringLiteral("toc")), TocTarget::PageNumber);
    const auto numOfPages = JsonFields::integer(json, "numOfPages", 1, MessageBounds::kMaxPage);
    const auto initialScale = JsonFields::number(json, "initialScale");
    // The order of these tests matters: toc and numOfPages are known to hold values by the time
    // pagesWithin() dereferences them. One bad entry rejects the whole message: with numOfPages
    // 10, a nested entry for page 11 is enough.
    if (!toc || !numOfPages || !initialScale || *initialScale <= 0 || *initialScale > MessageBounds::kMaxScale
        || !pagesWithin(*toc, *numOfPages))
        return std::nullopt;
    std::optional<double> pageScale;
    // A missing or null pageScale is allowed and leaves the value empty. One that is given but is
    // not a number, not above zero or too large rejects the whole message.
    if (const QJsonValue given = json.value(QLatin1String("pageScale")); !given.isUndefined() && !given.isNull()) {
        pageScale = JsonFields::number(json, "pageScale");
        if (!pageScale || *pageScale <= 0 || *pageScale > MessageBounds::kMaxScale)
            return std::nullopt;
    }
    return DocumentLoadedEvent{{}, std::move(*toc), *numOfPages, *initialScale, pageScale};
}

std::optional<PositionUpdatedEvent> PositionUpdatedEvent::fromJson(const QJsonObject &json)
{
    const auto pageNumber = JsonFields::integer(json, "pageNumber", 1, MessageBounds::kMaxPage);
    if (!pageNumber)
        return std::nullopt;
    // The empty braces initialise the WebviewEvent base, which comes first in aggregate
    // initialisation; the fields follow in the order they are declared.
    return PositionUpdatedEvent{{}, *pageNumber};
}

std::optional<HighlightAddedEvent> HighlightAddedEvent::fromJson(const QJsonObject &json)
{
    const auto position = JsonFields::position(json, "position");
    // Text that is missing or breaks its limit makes the whole highlight invalid, so none is
    // stored without its text.
    const auto text = JsonFields::text(json, "text", MessageBounds::kHighlightText);
    if (!position || !text)
        return std::nullopt;
    return HighlightAddedEvent{{}, *position, *text};
}

std::optional<HighlightRemovedEvent> HighlightRemovedEvent::fromJson(const QJsonObject &json)
{
    const auto position = JsonFields::position(json, "position");
    if (!position)
        return std::nullopt;
    return HighlightRemovedEvent{{}, *position};
}

} // namespace DocumentEvents
