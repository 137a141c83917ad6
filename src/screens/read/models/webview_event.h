#pragma once

#include "core/ordered_json.h"
#include "models/library_enums.h"
#include "screens/read/models/json_fields.h"
#include "models/reading_settings.h"
#include "screens/read/models/toc_node.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The messages of the book reader page. Outgoing records write their JSON with the keys in
// the contract's order (nulls written); incoming records are read with fromJson, which
// gives nothing when a required key is missing, of another kind or outside MessageBounds.
namespace ReadEvents {

struct WebviewEvent
{
};

// Application to page.
struct BookOpenEvent : WebviewEvent
{
    QString filePath; // the item's URL on the screen's reader site (ReaderSite::serve)
    std::optional<QString> position;
    QString highlightColor;
    ReadingSettings settings;
    bool desktop = false;
    QStringList highlights; // CFI ranges, one {"cfiRange": …} object each
    ReadingLayout layout;

    OrderedJson toJson() const;
};

struct PositionUpdateEvent : WebviewEvent
{
    std::optional<QString> position;
    std::optional<MoveDirection> direction;

    static PositionUpdateEvent to(const QString &position) { return {{}, position, std::nullopt}; }
    static PositionUpdateEvent turn(MoveDirection direction) { return {{}, std::nullopt, direction}; }
    OrderedJson toJson() const;
};

struct SettingsUpdatedEvent : WebviewEvent
{
    ReadingSettings settings;
    ReadingLayout layout;

    OrderedJson toJson() const;
};

// Page to application.
struct PositionUpdatedEvent : WebviewEvent
{
    std::optional<QString> title; // kept from before when absent
    QString cfi;
    int currentPage = 0; // 0 while the page count is unknown; never above pageTotal
    int pageTotal = 0;
    std::optional<double> fraction; // how far through the book, 0–1; absent when not reported

    static std::optional<PositionUpdatedEvent> fromJson(const QJsonObject &json);
};

struct TocLoadedEvent : WebviewEvent
{
    std::vector<TocNode> toc;

    static std::optional<TocLoadedEvent> fromJson(const QJsonObject &json);
};

struct HighlightAddedEvent : WebviewEvent
{
    QString cfiRange;
    QString text;

    static std::optional<HighlightAddedEvent> fromJson(const QJsonObject &json);
};

struct HighlightRemovedEvent : WebviewEvent
{
    QString cfiRange;

    static std::optional<HighlightRemovedEvent> fromJson(const QJsonObject &json);
};

} // namespace ReadEvents
