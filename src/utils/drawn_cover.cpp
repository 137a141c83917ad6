/*
 * Paints a cover into an image from top to bottom: the type's icon, the title in white and the
 * author in a darker band at the foot. Sizes and positions are fractions of the requested size,
 * with lower limits for very small covers. draw() calls titleLines() again with smaller type until
 * the title fits, and relies on the "…" that titleLines() puts at the end of a shortened title.
 */
#include "drawn_cover.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace {

constexpr QSize kDefaultSize(300, 440);

// FNV-1a over the UTF-8 bytes: the same number for the same text everywhere.
quint32 stableHash(const QString &text)
{
    quint32 hash = 2166136261u;
    for (const char byte : text.toUtf8()) {
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    return hash;
}

QString iconFamily()
{
    // The font is registered once, at the first call. If it cannot be loaded the family stays an
    // empty string for the rest of the run.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/korvel/fonts/MaterialIcons-Regular.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

// The results are ligature names, which the Material Icons font draws as one symbol each.
QString iconOf(const QString &type)
{
    if (type == QLatin1String("MP3") || type == QLatin1String("MP4"))
        return QStringLiteral("headphones");
    if (type == QLatin1String("PDF"))
        return QStringLiteral("description");
    return QStringLiteral("menu_book");
}

} // namespace

namespace DrawnCover {

QColor background(const QString &title)
{
    // The remainder 0 to 359 becomes a hue from 0 up to but not including 1. Simplifying first
    // gives titles that differ only in spacing the same colour.
    return QColor::fromHslF(float(stableHash(title.simplified()) % 360) / 360.0f, 0.5f, 0.3f);
}

QStringList titleLines(const QString &title, const QFont &font, int width, int maxLines)
{
    const QString text = title.simplified();
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With maxLines 5 this can first hold when four lines are stored. A title that ends
        // exactly on the fifth line is kept whole.
        if (lines.size() == maxLines - 1 && line.textStart() + line.textLength() < text.size()) {
            // The last line there is room for takes the rest, cut short.
            const QString rest = text.mid(line.textStart());
            lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

QImage draw(const QString &title, const QString &author, const QString &type, QSize size)
{
    // isEmpty() is true when either side is zero or less, so 200 × 0 also gives the default size.
    if (size.isEmpty())
        size = kDefaultSize;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    const QColor colour = background(title);
    image.fill(colour);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const int w = size.width();
    const int h = size.height();
    const int margin = qMax(4, w / 10);

    // A darker band at the foot carries the author.
    const QRect band(0, h * 3 / 4, w, h - h * 3 / 4);
    painter.fillRect(band, colour.darker(140));

    QFont icon(iconFamily());
    icon.setPixelSize(qMax(8, h / 9));
    painter.setFont(icon);
    painter.setPen(QColor(255, 255, 255, 220));
    painter.drawText(QRect(0, h / 14, w, h / 7), Qt::AlignCenter, iconOf(type));

    // The title as large as fits in five lines, down to a floor.
    QFont titleFont;
    titleFont.setBold(true);
    QStringList lines;
    // At height 440 the sizes run 40, 36, 33, 30, 27, 25, 23, 21. The loop ends at the first size
    // without a cut, or at the first one not above the floor of 22. The step is at least 1, so the
    // floor is always reached.
    for (int pixels = qMax(8, h / 11);; pixels -= qMax(1, pixels / 10)) {
        titleFont.setPixelSize(pixels);
        lines = titleLines(title, titleFont, w - 2 * margin, 5);
        if (!lines.last().endsWith(QChar(0x2026)) || pixels <= qMax(8, h / 20))
            break;
    }
    const int lineHeight = QFontMetrics(titleFont).lineSpacing();
    const QRect titleArea(margin, h / 4, w - 2 * margin, band.top() - h / 4);
    // Starts half the block's height above the middle of the area between a quarter of the cover
    // and the band, so one line or five are centred alike.
    int y = titleArea.center().y() - lineHeight * int(lines.size()) / 2;
    painter.setFont(titleFont);
    painter.setPen(Qt::white);
    for (const QString &line : std::as_const(lines)) {
        painter.drawText(QRect(titleArea.left(), y, titleArea.width(), lineHeight), Qt::AlignCenter, line);
        y += lineHeight;
    }

    QFont authorFont;
    authorFont.setPixelSize(qMax(7, h / 24));
    painter.setFont(authorFont);
    painter.setPen(QColor(255, 255, 255, 230));
    const QString byline = QFontMetrics(authorFont).elidedText(author.simplified(), Qt::ElideRight, w - 2 * margin);
    painter.drawText(band.adjusted(margin, 0, -margin, 0), Qt::AlignCenter, byline);
    return image;
}

} // namespace DrawnCover
