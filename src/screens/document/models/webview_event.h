#pragma once

#include "core/ordered_json.h"
#include "models/library_enums.h"
#include "screens/read/models/json_fields.h"
#include "screens/read/models/toc_node.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

// The messages of the document reader page. Outgoing records write their JSON with the
// keys in the contract's order (nulls written, numbers of kind "number" with a decimal
// point); incoming records are read with fromJson, which gives nothing when a required
// key is missing, of another kind or outside MessageBounds.
namespace DocumentEvents {

struct WebviewEvent
{
};

struct DocumentHighlight
{
    std::optional<QString> highlightId;
    QString position;
};

// Application to page.
struct DocumentOpenEvent : WebviewEvent
{
    QString filePath; // the item's URL on the screen's reader site (ReaderSite::serve)
    int pageNumber = 1;
    QString highlightColor;
    QList<DocumentHighlight> highlights;
    FitToPage fitToPage = FitToPage::height;
    std::optional<double> scale; // the zoom the document was left at; none: fitToPage decides

    OrderedJson toJson() const;
};

struct PositionUpdateEvent : WebviewEvent
{
    std::optional<QString> highlightPosition;
    std::optional<int> pageNumber;

    static PositionUpdateEvent toHighlight(const QString &position) { return {{}, position, std::nullopt}; }
    static PositionUpdateEvent toPage(int page) { return {{}, std::nullopt, page}; }
    OrderedJson toJson() const;
};

struct ScaleUpdatedEvent : WebviewEvent
{
    double scale = 1.0;

    OrderedJson toJson() const;
};

// Page to application.
struct DocumentLoadedEvent : WebviewEvent
{
    std::vector<TocNode> toc; // every entry's page within 1..numOfPages
    int numOfPages = 0;
    double initialScale = 1.0;
    std::optional<double> pageScale; // at which a whole page fits the view; absent when not said

    static std::optional<DocumentLoadedEvent> fromJson(const QJsonObject &json);
};

struct PositionUpdatedEvent : WebviewEvent
{
    int pageNumber = 1;

    static std::optional<PositionUpdatedEvent> fromJson(const QJsonObject &json);
};

struct HighlightAddedEvent : WebviewEvent
{
    QString position;
    QString text;

    static std::optional<HighlightAddedEvent> fromJson(const QJsonObject &json);
};

struct HighlightRemovedEvent : WebviewEvent
{
    QString position;

    static std::optional<HighlightRemovedEvent> fromJson(const QJsonObject &json);
};

} // namespace DocumentEvents
