/*
 * Draws a cover from the title, author and type held in the image id, or loads the fallback
 * picture at its own size when the id does not hold them.
 */
#include "drawn_cover_provider.h"

#include "core/freed_memory.h"
#include "utils/covers.h"
#include "utils/drawn_cover.h"

QImage DrawnCoverProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    QImage image;
    if (const auto drawn = Covers::drawnOfId(id)) {
        const auto &[title, author, type] = *drawn;
        image = DrawnCover::draw(title, author, type, requestedSize);
    } else {
        image.load(Covers::fallbackPath());
    }
    if (size)
        *size = image.size();
    FreedMemory::returnSoon(); // those scrolled away, as for the bucket's covers
    return image;
}
