/*
 * Turns a position into a fraction of the whole, and that fraction into text for display. Unusable
 * input gives nothing, and values past the end count as the end.
 */
#include "reading_progress.h"

#include <algorithm>
#include <cmath>

namespace ReadingProgress {

namespace {
constexpr double kFinishedFrom = 0.99;
}

std::optional<double> ofFraction(double fraction)
{
    // Tested before clamping, because NaN would pass through clamp unchanged.
    if (!std::isfinite(fraction))
        return std::nullopt;
    return std::clamp(fraction, 0.0, 1.0);
}

std::optional<double> ofPage(qint64 page, qint64 pages)
{
    // Pages count from 1: page 1 of 4 gives 0.25, and page 12 of 10 gives 1.0.
    if (pages <= 0 || page <= 0)
        return std::nullopt;
    return std::min(page, pages) / double(pages);
}

std::optional<double> ofPlayback(qint64 positionMs, qint64 durationMs)
{
    // Position 0 is a valid start, unlike page 0.
    if (durationMs <= 0 || positionMs < 0)
        return std::nullopt;
    return std::min(positionMs, durationMs) / double(durationMs);
}

bool isFinished(double progress)
{
    return progress >= kFinishedFrom;
}

QString describe(double progress, BookType type)
{
    if (isFinished(progress))
        return QStringLiteral("Finished");
    // Rounds down, so 0.429 shows as 42%.
    const int percent = int(std::floor(std::clamp(progress, 0.0, 1.0) * 100));
    const bool audio = type == BookType::MP3 || type == BookType::MP4;
    return audio ? QStringLiteral("%1% listened").arg(percent) : QStringLiteral("%1% read").arg(percent);
}

} // namespace ReadingProgress
