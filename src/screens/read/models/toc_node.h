#pragma once

#include <QString>
#include <QVariant>
#include <vector>

// One table-of-contents entry as the drawers show it: its title, where it leads (an
// EPUB location text or a 1-based page number) and its sub-entries.
struct TocNode
{
    QString title;
    QVariant target;
    std::vector<TocNode> children;
};
