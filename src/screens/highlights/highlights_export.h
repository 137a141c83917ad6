#pragma once

#include "models/highlight.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

// Highlights as a Markdown document that note-taking tools import: one "##" section per
// item (in the order the items first appear) with its title and author, then each
// highlight as a quote followed by its position and date. Plain and stable: the same
// highlights always give the same text, whatever the locale. Titles, authors and texts
// are the item's own words, never markup: HTML and link, image and code syntax in them is
// escaped.
namespace HighlightsExport {
QString toMarkdown(const QList<std::shared_ptr<Highlight>> &highlights);
// The text as Markdown shows it literally: "&", "<", ">" as HTML entities; "\\", "[",
// "]", "(", ")", "!" and "`" behind a backslash.
QString escaped(const QString &text);
// "Section 7" (the item of the book's reading order the CFI points into), "Page 12",
// "1:02:03" / "4:05"; "Location" when a CFI cannot be read.
QString positionText(const Highlight &highlight);
// "2026-12-16 17:40", in the zone the instant carries.
QString dateText(const Instant &instant);
// Writes the text atomically (the file appears whole or not at all); the error text on failure.
std::optional<QString> write(const QString &path, const QString &markdown);
} // namespace HighlightsExport
