/*
 * Paints the demo covers and figures with QPainter on fixed-size images and returns them as PNG
 * bytes. A cover is built in layers: gradient, pale disc, title and byline, then the motif that
 * goes with its style. The drawing helpers share one painter and leave their pen and brush behind,
 * so each sets its own before it draws. Positions are plain pixel numbers tied to the image sizes,
 * so a new size means new positions.
 */
#include "demo_library_art.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <array>

namespace {

// 5 x 7 capitals, one row per byte, bit 4 leftmost.
constexpr std::array<std::array<quint8, 7>, 26> kGlyphs{{
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E},
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}, {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}, {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}, {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},
    {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},
}};

// Draws text centred on centreX with its top at top; dot is the size of one pixel.
void drawLettering(QPainter &painter, const QString &text, qreal centreX, qreal top, qreal dot, const QColor &colour)
{
    // Five columns plus a blank one. The blank after the last letter is left out of the width:
    // "LIBRARY" at dot 6 is 7 * 36 - 6 = 246 wide, so centred on 400 it starts at 277.
    const qreal advance = 6 * dot;
    qreal x = centreX - (text.size() * advance - dot) / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (const QChar c : text.toUpper()) {
        if (c >= u'A' && c <= u'Z') {
            const auto &glyph = kGlyphs[c.unicode() - u'A'];
            for (int row = 0; row < 7; ++row) {
                for (int column = 0; column < 5; ++column) {
                    // 0x10 >> column tests bit 4 first, so a row of 0x0E lights columns 1 to 3.
                    // The squares are 0.9 dot wide to leave a thin gap between them.
                    if (glyph[row] & (0x10 >> column))
                        painter.drawRoundedRect(QRectF(x + column * dot, top + row * dot, dot * 0.9, dot * 0.9),
                                                dot * 0.2, dot * 0.2);
                }
            }
        }
        // Runs for blanks and other characters too, which keeps their place in the line.
        x += advance;
    }
}

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void drawOpenBook(QPainter &p)
{
    p.setBrush(QColor(0xfff8e7));
    p.setPen(QPen(QColor(0x5b3a29), 4));
    QPainterPath left;
    left.moveTo(300, 600);
    left.cubicTo(240, 560, 160, 560, 110, 580);
    left.lineTo(110, 760);
    left.cubicTo(160, 740, 240, 740, 300, 780);
    left.closeSubpath();
    p.drawPath(left);
    // Mirrors the left page by mapping x to 600 - x: the spine at 300 stays put and the outer edge
    // at 110 goes to 490.
    p.drawPath(QTransform(-1, 0, 0, 1, 600, 0).map(left));
    p.setPen(QPen(QColor(0xc9b79c), 3));
    for (int i = 0; i < 4; ++i) {
        p.drawLine(QPointF(140, 610 + i * 34), QPointF(270, 625 + i * 34));
        p.drawLine(QPointF(330, 625 + i * 34), QPointF(460, 610 + i * 34));
    }
}

void drawPages(QPainter &p)
{
    // Goes from back to front, so the white sheet at i == 0 covers the ones behind it, each
    // shifted 14 further right and up.
    for (int i = 3; i >= 0; --i) {
        p.setPen(QPen(QColor(0x30475e), 3));
        p.setBrush(i == 0 ? QColor(0xffffff) : QColor(0xe8eef3));
        p.drawRect(QRectF(170 + i * 14, 540 - i * 14, 260, 250));
    }
    p.setPen(QPen(QColor(0x9fb3c8), 6, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 6; ++i)
        p.drawLine(QPointF(200, 580 + i * 30), QPointF(i == 5 ? 320 : 400, 580 + i * 30));
}

void drawWaves(QPainter &p)
{
    p.setBrush(QColor(0xfff8e7));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(300, 660), 70, 70);
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 3; ++i) {
        p.setPen(QPen(QColor(255, 248, 231, 255 - i * 60), 10, Qt::SolidLine, Qt::RoundCap));
        const qreal r = 70 + i * 40;
        // Qt measures arcs in sixteenths of a degree, counterclockwise from three o'clock: this
        // one runs from -40 to 40 degrees, the next from 140 to 220, its mirror image.
        p.drawArc(QRectF(300 - r, 660 - r, 2 * r, 2 * r), -40 * 16, 80 * 16);
        p.drawArc(QRectF(300 - r, 660 - r, 2 * r, 2 * r), 140 * 16, 80 * 16);
    }
}

} // namespace

namespace DemoArt {

QByteArray cover(const QString &title, const QString &byline, CoverStyle style)
{
    QImage image(600, 900, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const std::array<QColor, 3> top{QColor(0x1b3a4b), QColor(0x22333b), QColor(0x3d1f4f)};
    const std::array<QColor, 3> bottom{QColor(0xf2a541), QColor(0x5e8c9e), QColor(0xe0607e)};
    // The style's value indexes both colour arrays, so a new style needs an entry at the same
    // place in each, as well as a case below.
    const int variant = int(style);
    QLinearGradient sky(0, 0, 0, 900);
    sky.setColorAt(0, top[variant]);
    sky.setColorAt(1, bottom[variant]);
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawEllipse(QPointF(300, 640), 230, 230);

    qreal y = 90;
    for (const QString &line : title.split(u'\n')) {
        // Shrinks long lines to fit 520 pixels: seven letters keep the full 12, eight give 520 /
        // 48, about 10.8. The lower bound of 1 keeps an empty line from dividing by zero.
        const qreal dot = std::min(12.0, 520.0 / (6.0 * std::max<qsizetype>(line.size(), 1)));
        drawLettering(p, line, 300, y, dot, QColor(0xfff8e7));
        y += dot * 10;
    }
    drawLettering(p, byline, 300, y + 20, 5, QColor(255, 248, 231, 200));

    switch (style) {
    case CoverStyle::Book:
        drawOpenBook(p);
        break;
    case CoverStyle::Document:
        drawPages(p);
        break;
    case CoverStyle::Audiobook:
        drawWaves(p);
        break;
    }
    p.end();
    return png(image);
}

QByteArray figure(const QString &name)
{
    QImage image(800, 450, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the background must be filled before drawing.
    image.fill(QColor(0xf7f4ee));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (name == QLatin1String("library")) {
        const std::array<QColor, 5> colours{QColor(0x1b3a4b), QColor(0xf2a541), QColor(0x5e8c9e),
                                            QColor(0xe0607e), QColor(0x6a994e)};
        for (int i = 0; i < 5; ++i) {
            const QRectF book(60 + i * 140, 90, 110, 165);
            p.setPen(i == 0 ? QPen(QColor(0x1976d2), 6) : QPen(Qt::NoPen));
            p.setBrush(colours[i]);
            p.drawRoundedRect(book, 6, 6);
            p.setPen(QPen(QColor(0x9a9a9a), 8, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(book.left() + 5, 290), QPointF(book.right() - 5, 290));
            p.drawLine(QPointF(book.left() + 5, 315), QPointF(book.right() - 35, 315));
        }
        drawLettering(p, QStringLiteral("LIBRARY"), 400, 370, 6, QColor(0x1b3a4b));
    } else {
        p.setPen(QPen(QColor(0xb0b0b0), 10, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 7; ++i) {
            const qreal y = 70 + i * 45;
            // The mark starts within row 2 (300 to 730) and ends within row 3 (70 to 450), as a
            // selection across a line break does. It is painted before the row's line, so the line
            // stays on top.
            if (i == 2 || i == 3) {
                p.fillRect(QRectF(i == 2 ? 300 : 70, y - 16, i == 2 ? 430 : 380, 32), QColor(255, 235, 59, 160));
            }
            p.drawLine(QPointF(80, y), QPointF(i == 6 ? 420 : 720, y));
        }
        p.setPen(QPen(QColor(0x444444), 2));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(470, 230, 260, 70), 8, 8);
        drawLettering(p, QStringLiteral("HIGHLIGHT"), 600, 247, 5, QColor(0x1b3a4b));
    }
    p.end();
    return png(image);
}

} // namespace DemoArt
