#pragma once

#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

// One table-of-contents entry as the drawers show it: its title, where it leads (an
// EPUB location text or a 1-based page number) and its sub-entries.
struct TocNode
{
    QString title;
    QVariant target;
    std::vector<TocNode> children;
};

// How the entries of a page's contents say where they lead: a location text under "href"
// (the book page) or a 1-based page number under "pageNumber" (the document page).
enum class TocTarget { Href, PageNumber };

// A contents tree sent by a page: an array of {"title", the target, "subitems"}. Nothing
// when it is not an array, one entry does not read, or the tree has more entries than
// MessageBounds::kTocEntries or a non-empty level deeper than MessageBounds::kTocDepth.
std::optional<std::vector<TocNode>> tocFromJson(const QJsonValue &json, TocTarget target);
