#pragma once

#include "library_enums.h"

#include <QString>
#include <optional>

// How far through an item its bookmark is, as a fraction from 0 (the start) to 1 (the end),
// from what the screen showing it knows: the book page's fraction through the book, the
// document's page of its pages, the player's position in the audiobook's duration. Nothing
// when the extent is not known (a page count or duration of 0, a fraction that is not a
// number).
namespace ReadingProgress {

std::optional<double> ofFraction(double fraction);
std::optional<double> ofPage(qint64 page, qint64 pages);
std::optional<double> ofPlayback(qint64 positionMs, qint64 durationMs);

// At the end: the last page, the last hundredth of an audiobook or book.
bool isFinished(double progress);

// "Finished", or the whole percent reached with what the kind does ("42% read",
// "42% listened"); never "100%" before the end.
QString describe(double progress, BookType type);

} // namespace ReadingProgress
