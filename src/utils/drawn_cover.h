#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

// The cover the app draws for an item that has none: the title and the author set on a
// background coloured from the title, with the icon of the item's type. The colour comes
// from a hash of the title's text alone (not Qt's seeded qHash), so the same item looks
// the same on every computer and in every run; its lightness keeps white type readable,
// whichever theme is around it.
namespace DrawnCover {

// The background for this title.
QColor background(const QString &title);
// The title broken into lines at most `width` wide in `font`, at most `maxLines` of them;
// the last line of a title too long for them ends in "…". Right-to-left titles keep
// their words and their order.
QStringList titleLines(const QString &title, const QFont &font, int width, int maxLines);
// The cover at `size` (300 × 440 when empty). `type` names the item's kind as the library
// does: "EPUB", "PDF", "MP3", "MP4".
QImage draw(const QString &title, const QString &author, const QString &type, QSize size = {});

} // namespace DrawnCover
