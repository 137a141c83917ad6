/*
 * Turns the parsed guide into an EPUB 3 book in memory. make() gathers the entries: fixed files,
 * cover, two tables of contents, one page per chapter, the figures, and the package file that
 * lists them; archive() zips them through a temporary file. Chapter file names and section ids
 * come from shared helpers, so the links in both tables match the pages. Titles and paragraphs are
 * escaped where they enter the markup, while assembled markup is passed on as it is.
 */
#include "demo_library_epub.h"

#include "demo_library.h"
#include "demo_library_art.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <zip.h>

namespace {

// Agrees with dcterms:modified in opf(), which has to be changed with it.
constexpr time_t kEntryTime = 1704067200; // 2024-01-01T00:00:00Z
// Goes into both the NCX and the package file, where the two must be equal.
const QString kIdentifier = QStringLiteral("urn:uuid:6f1c2a4e-3b7d-4c55-9a1e-0d5e8b7c4f21");

// Covers double quotes as well as angle brackets and ampersands, so the result also fits in
// attributes such as alt.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Indexes start at 0, file names at 1: index 0 gives chapter-1.xhtml.
QString chapterFile(int chapter)
{
    return QStringLiteral("chapter-%1.xhtml").arg(chapter + 1);
}

// Holds the chapter number too, so ids differ across the book: the first section of the second
// chapter is section-2-1.
QString sectionId(int chapter, int section)
{
    return QStringLiteral("section-%1-%2").arg(chapter + 1).arg(section + 1);
}

// Takes a plain title, escaped here, and a body that is already markup.
QString xhtml(const QString &title, const QString &body, const QString &extraNamespace = {})
{
    // One arg() call with several values fills the places in a single pass, so a "%1" inside the
    // body is left alone; chained calls would search the inserted text again.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
                          "<html xmlns=\"http://www.w3.org/1999/xhtml\"%1 xml:lang=\"en\" lang=\"en\">\n"
                          "<head><meta charset=\"UTF-8\"/><title>%2</title>"
                          "<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/></head>\n"
                          "<body>\n%3</body>\n</html>\n")
        .arg(extraNamespace, escaped(title), body);
}

QString blocksHtml(const QList<DemoGuide::Block> &blocks)
{
    QString html;
    for (const DemoGuide::Block &block : blocks) {
        if (block.figure.isEmpty()) {
            html += QStringLiteral("<p>%1</p>\n").arg(escaped(block.text));
        } else {
            // The caption serves twice, as alternative text and below the picture. The figure name
            // must be the one make() uses for the image entry.
            html += QStringLiteral("<figure><img src=\"images/%1.png\" alt=\"%2\"/>"
                                   "<figcaption>%2</figcaption></figure>\n")
                        .arg(block.figure, escaped(block.text));
        }
    }
    return html;
}

QString chapterHtml(const DemoGuide::Chapter &chapter, int index)
{
    // This element stays open round the chapter's sections and is closed in the last line.
    QString body = QStringLiteral("<section id=\"chapter-%1\">\n<h1>%2</h1>\n").arg(index + 1).arg(escaped(chapter.title));
    body += blocksHtml(chapter.blocks);
    for (int s = 0; s < chapter.sections.size(); ++s) {
        const auto &section = chapter.sections.at(s);
        body += QStringLiteral("<section id=\"%1\">\n<h2>%2</h2>\n").arg(sectionId(index, s), escaped(section.title));
        body += blocksHtml(section.blocks) + QStringLiteral("</section>\n");
    }
    return xhtml(chapter.title, body + QStringLiteral("</section>\n"));
}

QString navHtml(const DemoGuide &guide)
{
    QString list;
    for (int c = 0; c < guide.chapters.size(); ++c) {
        const auto &chapter = guide.chapters.at(c);
        list += QStringLiteral("<li><a href=\"%1\">%2</a>").arg(chapterFile(c), escaped(chapter.title));
        // EPUB does not allow an empty list here, so a chapter without sections gets no inner one.
        if (!chapter.sections.isEmpty()) {
            list += QStringLiteral("\n<ol>\n");
            for (int s = 0; s < chapter.sections.size(); ++s)
                list += QStringLiteral("<li><a href=\"%1#%2\">%3</a></li>\n")
                            .arg(chapterFile(c), sectionId(c, s), escaped(chapter.sections.at(s).title));
            list += QStringLiteral("</ol>\n");
        }
        list += QStringLiteral("</li>\n");
    }
    // The epub prefix of epub:type has to be declared on the page, hence the extra namespace.
    return xhtml(QStringLiteral("Contents"),
                 QStringLiteral("<nav epub:type=\"toc\" id=\"toc\">\n<h1>Contents</h1>\n<ol>\n%1</ol>\n</nav>\n").arg(list),
                 QStringLiteral(" xmlns:epub=\"http://www.idpf.org/2007/ops\""));
}

QString ncx(const DemoGuide &guide)
{
    QString points;
    int order = 0;
    // Leaves its navPoint open so that the caller can nest sections before closing it. order runs
    // through both levels: a chapter with two sections takes 1 to 3, and the next chapter 4.
    auto point = [&](const QString &id, const QString &label, const QString &src) {
        return QStringLiteral("<navPoint id=\"%1\" playOrder=\"%2\"><navLabel><text>%3</text></navLabel>"
                              "<content src=\"%4\"/>")
            .arg(id)
            .arg(++order)
            .arg(escaped(label), src);
    };
    for (int c = 0; c < guide.chapters.size(); ++c) {
        const auto &chapter = guide.chapters.at(c);
        points += point(QStringLiteral("chapter-%1").arg(c + 1), chapter.title, chapterFile(c)) + u'\n';
        for (int s = 0; s < chapter.sections.size(); ++s)
            points += point(sectionId(c, s), chapter.sections.at(s).title,
                            chapterFile(c) + u'#' + sectionId(c, s)) +
                      QStringLiteral("</navPoint>\n");
        points += QStringLiteral("</navPoint>\n");
    }
    // The depth of 2 stands for chapters and sections; a third level would need it raised.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">\n"
                          "<head><meta name=\"dtb:uid\" content=\"%1\"/><meta name=\"dtb:depth\" content=\"2\"/></head>\n"
                          "<docTitle><text>%2</text></docTitle>\n<navMap>\n%3</navMap>\n</ncx>\n")
        .arg(kIdentifier, escaped(guide.title), points);
}

// figures must hold no repeats, since each name becomes a manifest id.
QString opf(const DemoGuide &guide, const QStringList &figures)
{
    QString manifest = QStringLiteral(
        "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n"
        "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
        "<item id=\"style\" href=\"style.css\" media-type=\"text/css\"/>\n"
        "<item id=\"cover-page\" href=\"cover.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
        "<item id=\"cover-image\" href=\"images/cover.png\" media-type=\"image/png\" properties=\"cover-image\"/>\n");
    // The spine is the reading order: cover, contents, chapters. Each idref must name an item of
    // the manifest.
    QString spine = QStringLiteral("<itemref idref=\"cover-page\"/>\n<itemref idref=\"nav\"/>\n");
    for (int c = 0; c < guide.chapters.size(); ++c) {
        manifest += QStringLiteral("<item id=\"chapter-%1\" href=\"%2\" media-type=\"application/xhtml+xml\"/>\n")
                        .arg(c + 1)
                        .arg(chapterFile(c));
        spine += QStringLiteral("<itemref idref=\"chapter-%1\"/>\n").arg(c + 1);
    }
    for (const QString &figure : figures)
        manifest += QStringLiteral("<item id=\"figure-%1\" href=\"images/%1.png\" media-type=\"image/png\"/>\n").arg(figure);
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"book-id\">\n"
               "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
               "<dc:identifier id=\"book-id\">%1</dc:identifier>\n<dc:title>%2</dc:title>\n"
               "<dc:creator>%3</dc:creator>\n<dc:publisher>%4</dc:publisher>\n<dc:language>en</dc:language>\n"
               "<meta property=\"dcterms:modified\">2024-01-01T00:00:00Z</meta>\n"
               "<meta name=\"cover\" content=\"cover-image\"/>\n</metadata>\n"
               "<manifest>\n%5</manifest>\n<spine toc=\"ncx\">\n%6</spine>\n</package>\n")
        .arg(kIdentifier, escaped(guide.title), escaped(guide.author), escaped(guide.publisher), manifest, spine);
}

} // namespace

namespace DemoEpub {

// Gives an empty array if the archive cannot be built or read back.
QByteArray archive(const QList<Entry> &entries)
{
    QTemporaryDir directory;
    if (!directory.isValid())
        return {};
    const QByteArray path = QFile::encodeName(directory.filePath(QStringLiteral("book.epub")));
    int error = 0;
    zip_t *zip = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return {};
    QList<Entry> ordered;
    // EPUB wants mimetype as the first entry, wherever the caller put it; the rest keep their
    // order.
    for (const Entry &entry : entries)
        entry.name == QLatin1String("mimetype") ? ordered.prepend(entry) : ordered.append(entry);
    bool ok = true;
    for (const Entry &entry : ordered) {
        // The source refers to entry.bytes, which `ordered` keeps alive until zip_close.
        zip_source_t *source = zip_source_buffer(zip, entry.bytes.constData(), zip_uint64_t(entry.bytes.size()), 0);
        const zip_int64_t index =
            source ? zip_file_add(zip, entry.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        // libzip owns the source once it is added; after a failure it is still ours to free.
        if (index < 0) {
            if (source)
                zip_source_free(source);
            ok = false;
            break;
        }
        // Readers look for the type as plain bytes near the start of the file, so this entry is
        // not compressed.
        const bool stored = entry.name == QLatin1String("mimetype");
        // Without a set time, libzip would stamp the current one and the bytes would differ
        // between runs.
        ok = zip_set_file_compression(zip, zip_uint64_t(index), stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9) == 0 &&
             zip_file_set_mtime(zip, zip_uint64_t(index), kEntryTime, 0) == 0;
        if (!ok)
            break;
    }
    // A failed zip_close leaves the archive open, so zip_discard frees it in both cases.
    if (!ok || zip_close(zip) != 0) {
        zip_discard(zip);
        return {};
    }
    // libzip writes the file in zip_close, so it can be read from here on; the temporary directory
    // goes when the function returns.
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray make(const DemoGuide &guide, const QByteArray &coverPng)
{
    // container.xml points to OEBPS/content.opf, so the name of the package entry added last must
    // match. Links inside the book are relative to OEBPS.
    QList<Entry> entries{
        {QStringLiteral("mimetype"), QByteArrayLiteral("application/epub+zip")},
        {QStringLiteral("META-INF/container.xml"),
         QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
                           "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" "
                           "media-type=\"application/oebps-package+xml\"/></rootfiles>\n</container>\n")},
        {QStringLiteral("OEBPS/style.css"),
         QByteArrayLiteral("body { font-family: serif; line-height: 1.5; }\n"
                           "h1, h2 { font-family: sans-serif; }\n"
                           "figure { margin: 1em 0; text-align: center; }\n"
                           "figure img { max-width: 100%; }\n"
                           "figcaption { font-size: 0.9em; font-style: italic; }\n"
                           ".cover { text-align: center; margin: 0; }\n.cover img { max-height: 100%; }\n")},
        {QStringLiteral("OEBPS/cover.xhtml"),
         xhtml(guide.title, QStringLiteral("<div class=\"cover\"><img src=\"images/cover.png\" alt=\"%1\"/></div>\n")
                                .arg(escaped(guide.title)))
             .toUtf8()},
        {QStringLiteral("OEBPS/images/cover.png"), coverPng},
        {QStringLiteral("OEBPS/nav.xhtml"), navHtml(guide).toUtf8()},
        {QStringLiteral("OEBPS/toc.ncx"), ncx(guide).toUtf8()},
    };
    QStringList figures;
    // Keeps first-use order and drops repeats: a figure shown twice is stored and listed once.
    auto collect = [&](const QList<DemoGuide::Block> &blocks) {
        for (const auto &block : blocks) {
            if (!block.figure.isEmpty() && !figures.contains(block.figure))
                figures.append(block.figure);
        }
    };
    for (int c = 0; c < guide.chapters.size(); ++c) {
        const auto &chapter = guide.chapters.at(c);
        collect(chapter.blocks);
        for (const auto &section : chapter.sections)
            collect(section.blocks);
        entries.append({QStringLiteral("OEBPS/") + chapterFile(c), chapterHtml(chapter, c).toUtf8()});
    }
    for (const QString &figure : figures)
        entries.append({QStringLiteral("OEBPS/images/%1.png").arg(figure), DemoArt::figure(figure)});
    // Comes after the loops because it lists the figures they found.
    entries.append({QStringLiteral("OEBPS/content.opf"), opf(guide, figures).toUtf8()});
    return archive(entries);
}

} // namespace DemoEpub
