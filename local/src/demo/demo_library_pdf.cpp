/*
 * Turns a guide into the bytes of a PDF in two passes. Layout first places text and figures,
 * moving a cursor down each page, and leaves one content stream per page plus outline entries that
 * know their page and height. Objects then hands out object numbers, takes the bodies as they
 * become known and writes them with the cross-reference table. The title page must come first and
 * a chapter heading before its sections, since page numbers and outline nesting rest on that
 * order. Coordinates are points from the bottom left corner, so the cursor value falls as text is
 * added.
 */
#include "demo_library_pdf.h"

#include "demo_library.h"

#include <QList>
#include <QString>

#include <array>

namespace {

constexpr double kPageWidth = 595;
constexpr double kPageHeight = 842;
constexpr double kMargin = 72;
// Lowest baseline for flowing text; the page number sits below it, at 40.
constexpr double kBottom = 80;

// Helvetica advance widths (per 1000 em) of the characters 32..126.
constexpr std::array<int, 95> kHelvetica{
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
    611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667,
    667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500,
    222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};

// The order matters: show() writes the value plus one as the resource name, so these are /F1, /F2
// and /F3 in the font dictionary of make().
enum Font
{
    Regular,
    Bold,
    Oblique
};

// A character outside 32..126 counts 556, the width of the question mark that pdfString() writes
// in its place. Ten digits at size 11 measure 10 * 556 * 11 / 1000 = 61.16 points.
double textWidth(const QString &text, Font font, double size)
{
    double units = 0;
    for (const QChar c : text) {
        const int code = c.unicode();
        units += code >= 32 && code <= 126 ? kHelvetica[code - 32] : 556;
    }
    // Bold letters run about a tenth wider; close enough for wrapping and centring.
    return units * size / 1000.0 * (font == Bold ? 1.1 : 1.0);
}

// Parentheses and backslashes are escaped because a bare one could end the string early or start
// an escape: a(b) becomes (a\(b\)).
QByteArray pdfString(const QString &text)
{
    QByteArray out = "(";
    for (const QChar c : text) {
        const ushort code = c.unicode();
        if (code == '(' || code == ')' || code == '\\')
            out += '\\';
        out += code >= 32 && code <= 126 ? char(code) : '?';
    }
    return out + ')';
}

// Fixed notation, since PDF numbers have no exponent form.
QByteArray number(double value)
{
    return QByteArray::number(value, 'f', 2);
}

struct OutlineEntry
{
    QString title;
    // Zero-based index into Layout::pages, and so into the page ids in make().
    int page = 0;
    double top = 0;
    QList<OutlineEntry> children;
};

// newPage() must run before anything is drawn, as show() and fill() append to the last page.
class Layout
{
public:
    QList<QByteArray> pages;
    QList<OutlineEntry> outline;

    void newPage()
    {
        pages.append(QByteArray());
        m_y = kPageHeight - kMargin;
    }

    void show(const QString &text, Font font, double size, double x, double y)
    {
        pages.last() += "BT /F" + QByteArray::number(int(font) + 1) + ' ' + number(size) + " Tf " + number(x) + ' ' +
                        number(y) + " Td " + pdfString(text) + " Tj ET\n";
    }

    // The q and Q pair keeps the colour inside this rectangle; without it, later text would take
    // the fill colour too. x and y are the lower left corner.
    void fill(double x, double y, double w, double h, const char *rgb)
    {
        pages.last() += QByteArray("q ") + rgb + " rg " + number(x) + ' ' + number(y) + ' ' + number(w) + ' ' +
                        number(h) + " re f Q\n";
    }

    // Words wrapped to the text column; starts a new page when the lines do not fit.
    void paragraph(const QString &text, Font font, double size, double leading, double spaceAfter)
    {
        const double width = kPageWidth - 2 * kMargin;
        QString line;
        for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
            const QString candidate = line.isEmpty() ? word : line + u' ' + word;
            // The isEmpty test lets a word wider than the column stand on a line of its own,
            // without an empty line being emitted before it.
            if (!line.isEmpty() && textWidth(candidate, font, size) > width) {
                emitLine(line, font, size, leading);
                line = word;
            } else {
                line = candidate;
            }
        }
        // The loop emits a line only when the next word overflows it, so the last one is still
        // pending. Blank text has none and adds only spaceAfter.
        if (!line.isEmpty())
            emitLine(line, font, size, leading);
        m_y -= spaceAfter;
    }

    void heading(const QString &text, double size, double spaceBefore, bool chapter)
    {
        // A section heading asks for its space before plus four times its size, so that it is not
        // left alone at the foot of a page. Size 14 with space 10 needs 66 points, so a cursor
        // below 146 starts a new page.
        if (chapter) {
            newPage();
        } else if (m_y - spaceBefore - 4 * size < kBottom) {
            newPage();
        } else {
            m_y -= spaceBefore;
        }
        // Recorded before paragraph() moves the cursor. The room secured above holds the first
        // title line, so the page noted here is the one it lands on.
        OutlineEntry entry{text, int(pages.size()) - 1, m_y + size, {}};
        // A section goes under the newest chapter, so a chapter heading must have come before it.
        if (chapter)
            outline.append(entry);
        else
            outline.last().children.append(entry);
        paragraph(text, Bold, size, size * 1.3, size * 0.5);
    }

    void figure(const QString &caption)
    {
        const double height = 150;
        // Gap, panel, second gap and one caption line take 6 + 150 + 14 + 13 = 183 points, within
        // the 190 asked for, so the caption starts on the panel's page.
        if (m_y - height - 40 < kBottom)
            newPage();
        const double top = m_y - 6;
        fill(kMargin, top - height, kPageWidth - 2 * kMargin, height, "0.97 0.96 0.93");
        const std::array<const char *, 5> colours{"0.11 0.23 0.29", "0.95 0.65 0.25", "0.37 0.55 0.62",
                                                  "0.88 0.38 0.49", "0.42 0.60 0.31"};
        // The last bar runs from 446 to 512, inside the panel's right edge at 523.
        for (int i = 0; i < 5; ++i)
            fill(kMargin + 22 + i * 88, top - 120, 66, 100, colours[i]);
        m_y = top - height - 14;
        paragraph(caption, Oblique, 9.5, 13, 10);
    }

    double y() const { return m_y; }

private:
    // Moves down first, so m_y is the baseline of the line just drawn. With a leading of 15 a
    // fresh page holds 46 lines, from 755 down to 80.
    void emitLine(const QString &line, Font font, double size, double leading)
    {
        if (m_y - leading < kBottom)
            newPage();
        m_y -= leading;
        show(line, font, size, kMargin, m_y);
    }

    double m_y = 0;
};

void titlePage(Layout &layout, const DemoGuide &guide)
{
    layout.newPage();
    layout.fill(0, 0, kPageWidth, kPageHeight, "0.11 0.23 0.29");
    layout.fill(0, 0, kPageWidth, 300, "0.95 0.65 0.25");
    for (int i = 0; i < 4; ++i)
        layout.fill(180 + i * 12, 330 - i * 12, 220, 200, i % 2 ? "0.91 0.93 0.95" : "1 1 1");
    // Set outside q and Q so that it lasts for both text lines, which would otherwise be black on
    // the dark background. It ends with this page's stream.
    layout.pages.last() += "1 1 1 rg\n";
    const double titleSize = 34;
    layout.show(guide.title, Bold, titleSize, (kPageWidth - textWidth(guide.title, Bold, titleSize)) / 2, 680);
    const QString byline = guide.author + QStringLiteral(" - ") + guide.publisher;
    layout.show(byline, Regular, 14, (kPageWidth - textWidth(byline, Regular, 14)) / 2, 640);
}

// block.figure only selects the kind of block; the text then serves as the caption.
void blocks(Layout &layout, const QList<DemoGuide::Block> &items)
{
    for (const DemoGuide::Block &block : items) {
        if (block.figure.isEmpty())
            layout.paragraph(block.text, Regular, 11, 15, 8);
        else
            layout.figure(block.text);
    }
}

// A number is reserved before its body is known, so objects can refer to each other in both
// directions. A number without a set() is written with an empty body.
class Objects
{
public:
    // PDF objects count from 1, as 0 heads the free list, so id n lives at index n - 1.
    int reserve()
    {
        m_bodies.append(QByteArray());
        return int(m_bodies.size());
    }
    void set(int id, const QByteArray &body) { m_bodies[id - 1] = body; }
    static QByteArray ref(int id) { return QByteArray::number(id) + " 0 R"; }

    QByteArray file(int root, int info) const
    {
        QByteArray out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
        QList<qsizetype> offsets;
        for (int i = 0; i < m_bodies.size(); ++i) {
            // Offsets are bytes from the start of the file. The two header lines take 15, so
            // object 1 gets the entry 0000000015.
            offsets.append(out.size());
            out += QByteArray::number(i + 1) + " 0 obj\n" + m_bodies.at(i) + "\nendobj\n";
        }
        const qsizetype xref = out.size();
        // Each entry has to be exactly 20 bytes, hence the blank before the newline.
        out += "xref\n0 " + QByteArray::number(m_bodies.size() + 1) + "\n0000000000 65535 f \n";
        for (const qsizetype offset : offsets)
            out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
        out += "trailer\n<< /Size " + QByteArray::number(m_bodies.size() + 1) + " /Root " + ref(root) + " /Info " +
               ref(info) + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
        return out;
    }

private:
    QList<QByteArray> m_bodies;
};

// Writes the items of one outline level; returns {first, last} and adds to *count the
// number of visible descendants.
std::pair<int, int> writeOutline(Objects &objects, const QList<OutlineEntry> &entries, int parent,
                                 const QList<int> &pageIds, int *count)
{
    // The whole level is numbered before any body is written, since /Next names a later sibling.
    // entries must not be empty, because first() and last() are taken at the end.
    QList<int> ids;
    for (qsizetype i = 0; i < entries.size(); ++i)
        ids.append(objects.reserve());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const OutlineEntry &entry = entries.at(i);
        QByteArray body = "<< /Title " + pdfString(entry.title) + " /Parent " + Objects::ref(parent) + " /Dest [" +
                          Objects::ref(pageIds.at(entry.page)) + " /XYZ 0 " + number(entry.top) + " 0]";
        if (i > 0)
            body += " /Prev " + Objects::ref(ids.at(i - 1));
        if (i + 1 < entries.size())
            body += " /Next " + Objects::ref(ids.at(i + 1));
        if (!entry.children.isEmpty()) {
            // A fresh counter gives this item its own descendants, which are then added to the
            // caller's. Two chapters, one with three sections, make 3 + 1 + 1 = 5 at the top.
            int childCount = 0;
            const auto [first, last] = writeOutline(objects, entry.children, ids.at(i), pageIds, &childCount);
            body += " /First " + Objects::ref(first) + " /Last " + Objects::ref(last) + " /Count " +
                    QByteArray::number(childCount);
            *count += childCount;
        }
        objects.set(ids.at(i), body + " >>");
        *count += 1;
    }
    return {ids.first(), ids.last()};
}

} // namespace

namespace DemoPdf {

QByteArray make(const DemoGuide &guide)
{
    // Without chapters the outline would be empty, which writeOutline() cannot take.
    if (guide.chapters.isEmpty())
        return {};
    Layout layout;
    titlePage(layout, guide);
    for (const DemoGuide::Chapter &chapter : guide.chapters) {
        layout.heading(chapter.title, 22, 0, true);
        blocks(layout, chapter.blocks);
        for (const DemoGuide::Section &section : chapter.sections) {
            layout.heading(section.title, 14, 10, false);
            blocks(layout, section.blocks);
        }
    }

    Objects objects;
    // These take the numbers 1 to 5, and the pages follow in pairs from 6. Catalog, page tree and
    // outline root get their bodies last, once the numbers they name exist.
    const int catalog = objects.reserve();
    const int pagesId = objects.reserve();
    const int outlines = objects.reserve();
    const int info = objects.reserve();
    const int fonts = objects.reserve();
    objects.set(fonts, "<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
                       " /F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>"
                       " /F3 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Oblique /Encoding /WinAnsiEncoding >> >>");
    QList<int> pageIds;
    QByteArray kids;
    for (qsizetype i = 0; i < layout.pages.size(); ++i) {
        QByteArray content = layout.pages.at(i);
        // The index doubles as the page number: the title page shows none and the first chapter
        // starts on page 1.
        if (i > 0) {
            const QString folio = QString::number(i);
            content += "BT /F1 9 Tf " + number((kPageWidth - textWidth(folio, Regular, 9)) / 2) + " 40 Td " +
                       pdfString(folio) + " Tj ET\n";
        }
        const int page = objects.reserve();
        const int stream = objects.reserve();
        // /Length must match the stream's bytes, so the page number has to be in content by now.
        objects.set(stream, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
                                "endstream");
        objects.set(page, "<< /Type /Page /Parent " + Objects::ref(pagesId) + " /MediaBox [0 0 " +
                              number(kPageWidth) + ' ' + number(kPageHeight) + "] /Resources << /Font " +
                              Objects::ref(fonts) + " >> /Contents " + Objects::ref(stream) + " >>");
        pageIds.append(page);
        kids += Objects::ref(page) + ' ';
    }
    objects.set(pagesId, "<< /Type /Pages /Kids [" + kids.trimmed() + "] /Count " +
                             QByteArray::number(pageIds.size()) + " >>");
    int count = 0;
    const auto [first, last] = writeOutline(objects, layout.outline, outlines, pageIds, &count);
    objects.set(outlines, "<< /Type /Outlines /First " + Objects::ref(first) + " /Last " + Objects::ref(last) +
                              " /Count " + QByteArray::number(count) + " >>");
    objects.set(catalog, "<< /Type /Catalog /Pages " + Objects::ref(pagesId) + " /Outlines " + Objects::ref(outlines) +
                             " /PageMode /UseOutlines >>");
    // The creation date is a constant, as a clock would make each run's bytes differ.
    objects.set(info, "<< /Title " + pdfString(guide.title) + " /Author " + pdfString(guide.author) +
                          " /Producer (korvel-local) /CreationDate (D:20240101000000Z) >>");
    return objects.file(catalog, info);
}

} // namespace DemoPdf
