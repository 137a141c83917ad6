/*
 * Translates between event structs and the JSON messages of the reader page. toJson() writes the
 * outgoing events, each with its type name, and fromJson() reads the incoming ones through
 * JsonFields and tocFromJson(). One bad member makes fromJson() return nothing, so a caller gets a
 * complete event or none.
 */
#include "webview_event.h"

#include "json_fields.h"

#include <QJsonArray>

namespace ReadEvents {

namespace {
const QString kType = QStringLiteral("type");

// Keeps the member in the message when there is no text, instead of leaving it out.
OrderedJson textOrNull(const std::optional<QString> &text)
{
    return text ? OrderedJson(*text) : OrderedJson();
}
} // namespace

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
                                {QStringLiteral("highlights"), list},
                                {QStringLiteral("layout"), layout.toJson()}});
}

OrderedJson PositionUpdateEvent::toJson() const
{
    // The direction is sent as the text memberName() gives, so a change to that text changes the
    // message.
    const std::optional<QString> directionName =
        direction ? std::optional<QString>(LibraryEnums::memberName(*direction)) : std::nullopt;
    return OrderedJson::object({{kType, "position.update"},
                                {QStringLiteral("position"), textOrNull(position)},
                                {QStringLiteral("direction"), textOrNull(directionName)}});
}

OrderedJson SettingsUpdatedEvent::toJson() const
{
    return OrderedJson::object({{kType, "settings.updated"},
                                {QStringLiteral("settings"), settings.toJson()},
                                {QStringLiteral("layout"), layout.toJson()}});
}

std::optional<PositionUpdatedEvent> PositionUpdatedEvent::fromJson(const QJsonObject &json)
{
    // A missing or null title passes this check as an empty inner optional; only a wrong kind or
    // an overlong text refuses the message.
    const auto title = JsonFields::optionalText(json, "title", MessageBounds::kTitle);
    const auto cfi = JsonFields::position(json, "cfi");
    const auto currentPage = JsonFields::integer(json, "currentPage", 0, MessageBounds::kMaxPage);
    const auto pageTotal = JsonFields::integer(json, "pageTotal", 0, MessageBounds::kMaxPage);
    // Page 0 of 0 passes, as does 3 of 10, but 12 of 10 is refused.
    if (!title || !cfi || !currentPage || !pageTotal || *currentPage > *pageTotal)
        return std::nullopt;
    std::optional<double> fraction;
    // Missing or null leaves the fraction unset. Once given it must be a number from 0 to 1, so
    // 1.2 or the text "0.5" refuses the whole message.
    if (const QJsonValue given = json.value(QLatin1String("fraction")); !given.isUndefined() && !given.isNull()) {
        fraction = JsonFields::number(json, "fraction");
        if (!fraction || *fraction < 0 || *fraction > 1)
            return std::nullopt;
    }
    return PositionUpdatedEvent{{}, *title, *cfi, *currentPage, *pageTotal, fraction};
}

std::optional<TocLoadedEvent> TocLoadedEvent::fromJson(const QJsonObject &json)
{
    // An empty array gives an event with an empty contents list, while a missing one gives no
    // event.
    auto toc = tocFromJson(json.value(QStringLiteral("toc")), TocTarget::Href);
    if (!toc)
        return std::nullopt;
    return TocLoadedEvent{{}, std::move(*toc)};
}

std::optional<HighlightAddedEvent> HighlightAddedEvent::fromJson(const QJsonObject &json)
{
    // The range must not be empty, but the text may be.
    const auto cfiRange = JsonFields::position(json, "cfiRange");
    const auto text = JsonFields::text(json, "text", MessageBounds::kHighlightText);
    if (!cfiRange || !text)
        return std::nullopt;
    return HighlightAddedEvent{{}, *cfiRange, *text};
}

std::optional<HighlightRemovedEvent> HighlightRemovedEvent::fromJson(const QJsonObject &json)
{
    const auto cfiRange = JsonFields::position(json, "cfiRange");
    if (!cfiRange)
        return std::nullopt;
    return HighlightRemovedEvent{{}, *cfiRange};
}

} // namespace ReadEvents
