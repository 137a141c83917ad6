/*
 * Builds EPUB and PDF files in memory as byte arrays, which write() can then put on disk. Most
 * EPUB makers fill a Package and a chapter list and pass them to book(), which generates the
 * package file, the tables of contents and the chapters and archives them. epubOf() assembles its
 * own package because its files come from the caller, and pandocEpub() runs an external program.
 * The helpers agree on names by convention: chapter1.xhtml onwards for files and s1 onwards for
 * section anchors, so a change to either must be made in each helper that writes links.
 */
#include "reader_fixtures.h"

#include "demo_library.h"
#include "demo_library_epub.h"
#include "demo_library_pdf.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>

namespace ReaderFixtures {

namespace {

// The full-path here must match the entry name under which book() and epubOf() store the package
// file, or a reader following the container finds no book.
const QByteArray kContainer =
    "<?xml version=\"1.0\"?>\n<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
    "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
    "</rootfiles></container>";

// Tests depend on this wording: the first 20 characters of chapter 1 must read "Chapter 1,
// paragraph", and the script test looks for "paragraph 1" in the shown text. The numbers make each
// paragraph recognisable.
QString paragraph(int chapter, int number)
{
    return QStringLiteral("<p>Chapter %1, paragraph %2. The river ran past the mill where the miller counted "
                          "sacks of grain, and the children watched the wheel turn slowly in the brown water "
                          "while swallows crossed the yard.</p>")
        .arg(chapter)
        .arg(number);
}

// Makes a chapter from a heading, its paragraphs, and then each section with as many paragraphs
// again, so a chapter with 10 paragraphs and two sections holds 30. extraHead and extraBody are
// inserted as raw markup at the end of the head and body. Titles are inserted as they stand, so
// they must already be valid XML text.
QByteArray chapterXhtml(int index, const Chapter &chapter, const QString &extraHead = {}, const QString &extraBody = {})
{
    QString body = QStringLiteral("<h1 id=\"top\">%1</h1>").arg(chapter.title);
    for (int p = 1; p <= chapter.paragraphs; ++p)
        body += paragraph(index, p);
    // Section ids count from 1 and are the targets of the #s links written by navList() and
    // ncxPoints(). Paragraph numbers start at 100 times the section number, so paragraph 3 of the
    // second section is 100 * 2 + 3 = 203 and stays distinct from the chapter's own paragraph 3.
    for (int s = 0; s < chapter.sections.size(); ++s) {
        body += QStringLiteral("<h2 id=\"s%1\">%2</h2>").arg(s + 1).arg(chapter.sections[s]);
        for (int p = 1; p <= chapter.paragraphs; ++p)
            body += paragraph(index, 100 * (s + 1) + p);
    }
    // One arg() call with all four strings fills the markers in a single pass, so a percent sign
    // followed by a digit inside a title or body is not taken for another marker.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n"
                          "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">"
                          "<head><title>%1</title>%2</head><body>%3%4</body></html>")
        .arg(chapter.title, extraHead, body, extraBody)
        .toUtf8();
}

// Writes the EPUB 3 table of contents as nested ordered lists. The inner list sits inside the
// chapter's li element, which is why that element is closed only after the sections; closing it
// earlier would put the list outside its chapter.
QString navList(const QList<Chapter> &chapters)
{
    QString list = QStringLiteral("<ol>");
    for (int c = 0; c < chapters.size(); ++c) {
        list += QStringLiteral("<li><a href=\"chapter%1.xhtml\">%2</a>").arg(c + 1).arg(chapters[c].title);
        // A chapter without sections gets no inner list at all, rather than an empty ol element.
        if (!chapters[c].sections.isEmpty()) {
            list += QStringLiteral("<ol>");
            for (int s = 0; s < chapters[c].sections.size(); ++s)
                list += QStringLiteral("<li><a href=\"chapter%1.xhtml#s%2\">%3</a></li>").arg(c + 1).arg(s + 1).arg(chapters[c].sections[s]);
            list += QStringLiteral("</ol>");
        }
        list += QStringLiteral("</li>");
    }
    return list + QStringLiteral("</ol>");
}

// Writes the same two-level table as navList(), in NCX form. Section points are placed before the
// chapter's closing tag, so that they nest under it.
QString ncxPoints(const QList<Chapter> &chapters)
{
    QString points;
    // One counter runs through chapters and sections in reading order. For three chapters of which
    // the second has two sections, the values are 1 for the first chapter, 2 for the second, 3 and
    // 4 for its sections, and 5 for the third chapter.
    int order = 1;
    for (int c = 0; c < chapters.size(); ++c) {
        points += QStringLiteral("<navPoint id=\"c%1\" playOrder=\"%2\"><navLabel><text>%3</text></navLabel>"
                                 "<content src=\"chapter%1.xhtml\"/>")
                      .arg(c + 1).arg(order++).arg(chapters[c].title);
        for (int s = 0; s < chapters[c].sections.size(); ++s)
            points += QStringLiteral("<navPoint id=\"c%1s%2\" playOrder=\"%3\"><navLabel><text>%4</text></navLabel>"
                                     "<content src=\"chapter%1.xhtml#s%2\"/></navPoint>")
                          .arg(c + 1).arg(s + 1).arg(order++).arg(chapters[c].sections[s]);
        points += QStringLiteral("</navPoint>");
    }
    return points;
}

// The dtb:uid value repeats the dc:identifier that opf() writes; change both together so the two
// files still name the same book.
QByteArray ncx(const QString &title, const QList<Chapter> &chapters)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" "
                          "version=\"2005-1\"><head><meta name=\"dtb:uid\" content=\"urn:uuid:fixture\"/></head>"
                          "<docTitle><text>%1</text></docTitle><navMap>%2</navMap></ncx>")
        .arg(title, ncxPoints(chapters))
        .toUtf8();
}

// What varies between the packages made by opf(). The strings are pasted into the XML without
// separators, so the two attribute fields must begin with a space when they are not empty, and the
// two Extra fields must hold complete elements.
struct Package
{
    QString version = QStringLiteral("3.0");
    QString title;
    QString language = QStringLiteral("en");
    // Goes directly after the toc attribute of the spine element.
    QString spineAttributes;
    QString metadataExtra;
    QString manifestExtra;
    QString itemProperties; // on every chapter item
};

// Writes the package file for chapters numbered from 1, each listed in the manifest and then in
// the spine under the same id. withNav must agree with what book() archives, because the manifest
// entry promises a nav.xhtml. The identifier and modification time are constants, so equal
// arguments give equal bytes.
QByteArray opf(const Package &package, int chapters, bool withNav)
{
    QString manifest;
    QString spine;
    for (int c = 1; c <= chapters; ++c) {
        manifest += QStringLiteral("<item id=\"c%1\" href=\"chapter%1.xhtml\" media-type=\"application/xhtml+xml\"%2/>")
                        .arg(c).arg(package.itemProperties);
        spine += QStringLiteral("<itemref idref=\"c%1\"/>").arg(c);
    }
    if (withNav)
        manifest += QStringLiteral("<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>");
    // Listed with or without a nav file, since book() archives toc.ncx in both cases and the
    // spine's toc attribute refers to this id.
    manifest += QStringLiteral("<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>");
    manifest += package.manifestExtra;
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" "
                          "version=\"%1\" unique-identifier=\"uid\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                          "<dc:identifier id=\"uid\">urn:uuid:fixture</dc:identifier><dc:title>%2</dc:title>"
                          "<dc:creator>Fixture Author</dc:creator><dc:language>%3</dc:language>"
                          "<meta property=\"dcterms:modified\">2024-01-01T00:00:00Z</meta>%4</metadata>"
                          "<manifest>%5</manifest><spine toc=\"ncx\"%6>%7</spine></package>")
        .arg(package.version, package.title, package.language, package.metadataExtra, manifest,
             package.spineAttributes, spine)
        .toUtf8();
}

// Puts a whole book together. The chapter list always decides the number of chapters and the
// titles in the tables of contents, even where chapterFiles supplies the content. Files in extra
// are only archived; one that should be in the manifest must be declared through
// package.manifestExtra.
QByteArray book(const Package &package, const QList<Chapter> &chapters, bool withNav,
                QList<DemoEpub::Entry> extra = {}, const QList<QByteArray> &chapterFiles = {})
{
    // The mimetype entry must stay first, because the EPUB container format identifies a book by
    // it.
    QList<DemoEpub::Entry> entries{{QStringLiteral("mimetype"), "application/epub+zip"},
                                   {QStringLiteral("META-INF/container.xml"), kContainer},
                                   {QStringLiteral("OEBPS/content.opf"), opf(package, chapters.size(), withNav)},
                                   {QStringLiteral("OEBPS/toc.ncx"), ncx(package.title, chapters)}};
    if (withNav) {
        const QByteArray nav = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n"
                                              "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">"
                                              "<head><title>Contents</title></head><body><nav epub:type=\"toc\">%1</nav></body></html>")
                                   .arg(navList(chapters))
                                   .toUtf8();
        entries.append({QStringLiteral("OEBPS/nav.xhtml"), nav});
    }
    for (int c = 0; c < chapters.size(); ++c) {
        // Ready-made files replace generated chapters by position, and a shorter list leaves the
        // rest generated: with one file and three chapters, chapter 1 is the given file while 2
        // and 3 come from chapterXhtml().
        const QByteArray file = c < chapterFiles.size() ? chapterFiles[c] : chapterXhtml(c + 1, chapters[c]);
        entries.append({QStringLiteral("OEBPS/chapter%1.xhtml").arg(c + 1), file});
    }
    entries.append(extra);
    return DemoEpub::archive(entries);
}

} // namespace

QByteArray epub3(const QString &title, const QList<Chapter> &chapters)
{
    Package package;
    package.title = title;
    return book(package, chapters, true);
}

// Without the nav file, toc.ncx is the only table of contents a reader can use here.
QByteArray epub2(const QString &title, const QList<Chapter> &chapters)
{
    Package package;
    package.version = QStringLiteral("2.0");
    package.title = title;
    return book(package, chapters, false);
}

// Gives a book's script four ways to run: a script file, an inline script, an error handler and a
// javascript link. Each one sets the title of the top document, not of the chapter's own, so a
// test sees from the reader page whether any of them ran.
QByteArray epubWithScripts()
{
    Package package;
    package.title = QStringLiteral("Scripted");
    package.manifestExtra = QStringLiteral("<item id=\"js\" href=\"evil.js\" media-type=\"application/javascript\"/>");
    package.itemProperties = QStringLiteral(" properties=\"scripted\"");
    const QList<Chapter> chapters{{QStringLiteral("Only chapter"), {}, 4}};
    const QString head = QStringLiteral("<script src=\"evil.js\"></script>"
                                        "<script>top.document.title = 'inline script ran';</script>");
    // missing.png is not in the archive, so loading it fails and would fire the handler without
    // any user action. The link does nothing until a test clicks it by its id.
    const QString body = QStringLiteral("<img src=\"missing.png\" alt=\"x\" onerror=\"top.document.title = 'handler ran'\"/>"
                                        "<a id=\"jslink\" href=\"javascript:top.document.title='link ran'\">link</a>");
    return book(package, chapters, true,
                {{QStringLiteral("OEBPS/evil.js"), "top.document.title = 'script file ran';"}},
                {chapterXhtml(1, chapters[0], head, body)});
}

// Adds one picture per chapter until the PNG data alone reaches the wanted size. Text and XML are
// not counted, and the last picture may overshoot, so the result is only near the requested number
// of bytes.
QByteArray largeEpub(qint64 bytes)
{
    Package package;
    package.title = QStringLiteral("Large");
    QList<Chapter> chapters;
    QList<QByteArray> files;
    QList<DemoEpub::Entry> images;
    quint32 seed = 12345;
    qint64 size = 0;
    // The loop runs for at least 20 chapters even after the size is reached. If each picture took
    // 1 MB, a request for 3 MB would give pictures to chapters 1 to 3 and only text to chapters 4
    // to 20.
    for (int c = 1; size < bytes || c <= 20; ++c) {
        const Chapter chapter{QStringLiteral("Chapter %1").arg(c), {}, 30};
        chapters.append(chapter);
        QString body;
        if (size < bytes) {
            QImage noise(600, 600, QImage::Format_RGB32);
            for (int y = 0; y < noise.height(); ++y) {
                auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
                // A linear congruential generator that relies on unsigned 32-bit wrap-around. The
                // seed is a constant and carries on from picture to picture, so the pictures
                // differ from each other but are the same in every run.
                for (int x = 0; x < noise.width(); ++x)
                    line[x] = (seed = seed * 1664525u + 1013904223u);
            }
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            noise.save(&buffer, "PNG");
            size += png.size();
            images.append({QStringLiteral("OEBPS/plate%1.png").arg(c), png});
            package.manifestExtra += QStringLiteral("<item id=\"p%1\" href=\"plate%1.png\" media-type=\"image/png\"/>").arg(c);
            // The picture needs all three parts under the same number: the archive entry, the
            // manifest item and this reference in the chapter.
            body = QStringLiteral("<p><img src=\"plate%1.png\" alt=\"plate\"/></p>").arg(c);
        }
        files.append(chapterXhtml(c, chapter, {}, body));
    }
    return book(package, chapters, true, images, files);
}

// Each page states its size twice, in the viewport meta element and in the body style, and the two
// must stay equal. The paragraph counts in the chapter list have no effect, since both chapters
// have ready files.
QByteArray fixedLayoutEpub()
{
    Package package;
    package.title = QStringLiteral("Fixed");
    package.metadataExtra = QStringLiteral("<meta property=\"rendition:layout\">pre-paginated</meta>");
    const QList<Chapter> chapters{{QStringLiteral("Plate one"), {}, 1}, {QStringLiteral("Plate two"), {}, 1}};
    QList<QByteArray> files;
    for (int c = 0; c < chapters.size(); ++c) {
        files.append(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n"
                                    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>%1</title>"
                                    "<meta name=\"viewport\" content=\"width=600, height=800\"/></head>"
                                    "<body style=\"width:600px;height:800px;margin:0\"><h1>%1</h1>%2</body></html>")
                         .arg(chapters[c].title, paragraph(c + 1, 1))
                         .toUtf8());
    }
    return book(package, chapters, true, {}, files);
}

// Direction is set on two levels: the spine attribute gives the order of pages, and dir="rtl" in
// each chapter gives the direction of its text. The chapters are written here because
// chapterXhtml() produces English text without a dir attribute.
QByteArray rightToLeftEpub()
{
    Package package;
    package.title = QStringLiteral("ספר");
    package.language = QStringLiteral("he");
    package.spineAttributes = QStringLiteral(" page-progression-direction=\"rtl\"");
    const QList<Chapter> chapters{{QStringLiteral("פרק ראשון"), {}, 1}, {QStringLiteral("פרק שני"), {}, 1}};
    QList<QByteArray> files;
    for (int c = 0; c < chapters.size(); ++c) {
        QString text;
        for (int p = 0; p < 30; ++p)
            text += QStringLiteral("<p>הנהר זרם ליד הטחנה והילדים הביטו בגלגל המסתובב לאט במים החומים, פסקה %1.</p>").arg(p + 1);
        files.append(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n"
                                    "<html xmlns=\"http://www.w3.org/1999/xhtml\" dir=\"rtl\" lang=\"he\"><head><title>%1</title></head>"
                                    "<body><h1>%1</h1>%2</body></html>")
                         .arg(chapters[c].title, text)
                         .toUtf8());
    }
    return book(package, chapters, true, {}, files);
}

// Nothing is really encrypted: chapter 1 is 2048 equal bytes that cannot be parsed as XHTML, and
// encryption.xml declares that file to be AES encrypted. The URI counts from the root of the
// archive and must match the name book() gives to chapter 1.
QByteArray drmEpub()
{
    Package package;
    package.title = QStringLiteral("Locked");
    const QByteArray encryption =
        "<?xml version=\"1.0\"?>\n<encryption xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" "
        "xmlns:enc=\"http://www.w3.org/2001/04/xmlenc#\"><enc:EncryptedData>"
        "<enc:EncryptionMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#aes128-cbc\"/>"
        "<enc:CipherData><enc:CipherReference URI=\"OEBPS/chapter1.xhtml\"/></enc:CipherData>"
        "</enc:EncryptedData></encryption>";
    return book(package, {{QStringLiteral("Sealed"), {}, 3}}, true,
                {{QStringLiteral("META-INF/encryption.xml"), encryption}}, {QByteArray(2048, '\x5a')});
}

// Wraps the caller's files in a minimal book. The table of contents lists only the closing
// chapter, and there is no toc.ncx. The names content.opf, nav.xhtml and last.xhtml are taken, so
// no file may use them as its href.
QByteArray epubOf(const QString &title, const QList<BookFile> &files)
{
    const Chapter last{QStringLiteral("Last chapter"), {}, 6};
    QString manifest = QStringLiteral("<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>"
                                      "<item id=\"last\" href=\"last.xhtml\" media-type=\"application/xhtml+xml\"/>");
    QString spine;
    QList<DemoEpub::Entry> entries{{QStringLiteral("mimetype"), "application/epub+zip"},
                                   {QStringLiteral("META-INF/container.xml"), kContainer}};
    for (int i = 0; i < files.size(); ++i) {
        const BookFile &file = files[i];
        entries.append({QStringLiteral("OEBPS/") + file.href, file.bytes});
        // The index serves as the item id, and the spine refers to the same id. A chapter
        // therefore needs a media type, because without one its itemref would point at an item
        // that is not in the manifest.
        if (!file.mediaType.isEmpty())
            manifest += QStringLiteral("<item id=\"f%1\" href=\"%2\" media-type=\"%3\"/>").arg(i).arg(file.href, file.mediaType);
        if (file.chapter)
            spine += QStringLiteral("<itemref idref=\"f%1\"/>").arg(i);
    }
    spine += QStringLiteral("<itemref idref=\"last\"/>");
    const QByteArray opf =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" "
                       "version=\"3.0\" unique-identifier=\"uid\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                       "<dc:identifier id=\"uid\">urn:uuid:fixture</dc:identifier><dc:title>%1</dc:title>"
                       "<dc:language>en</dc:language><meta property=\"dcterms:modified\">2024-01-01T00:00:00Z</meta>"
                       "</metadata><manifest>%2</manifest><spine>%3</spine></package>")
            .arg(title, manifest, spine)
            .toUtf8();
    const QByteArray nav = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n"
                                          "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">"
                                          "<head><title>Contents</title></head><body><nav epub:type=\"toc\"><ol>"
                                          "<li><a href=\"last.xhtml\">%1</a></li></ol></nav></body></html>")
                               .arg(last.title)
                               .toUtf8();
    // The package file can only be added now, because its manifest and spine were collected in the
    // loop above.
    entries.append({QStringLiteral("OEBPS/content.opf"), opf});
    entries.append({QStringLiteral("OEBPS/nav.xhtml"), nav});
    // The closing chapter is numbered after the given files: with two files its first paragraph
    // reads "Chapter 3, paragraph 1".
    entries.append({QStringLiteral("OEBPS/last.xhtml"), chapterXhtml(files.size() + 1, last)});
    return DemoEpub::archive(entries);
}

// At 72 dots per inch one painter unit is one point, so the coordinates below are in points, and
// the 14 pixel font is 14 points high.
QByteArray pdfWithoutOutline(int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A5));
    writer.setResolution(72);
    writer.setTitle(QStringLiteral("Plain pages"));
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    painter.setFont(font);
    for (int page = 1; page <= pages; ++page) {
        // Starting the painter already opens page 1, so a new page is begun only from the second
        // one on; otherwise the document would start with a blank page.
        if (page > 1)
            writer.newPage();
        painter.drawText(QRect(40, 40, 340, 40), QStringLiteral("Page %1 heading").arg(page));
        for (int line = 0; line < 20; ++line)
            painter.drawText(QPoint(40, 110 + line * 20), QStringLiteral("Line %1 of page %2 with plain words").arg(line + 1).arg(page));
    }
    // Ending the painter completes the PDF in the buffer, so it must happen before the bytes are
    // returned.
    painter.end();
    return bytes;
}

QByteArray pdfWithOutline()
{
    return DemoPdf::make(DemoGuide::bundled());
}

// Draws the words into an image first and puts only that image on the page, so the PDF holds
// pixels and no text to select or search.
QByteArray scannedPdf(int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A5));
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int page = 1; page <= pages; ++page) {
        if (page > 1)
            writer.newPage();
        // 420 by 595 is an A5 page in points, which at this resolution is also its size in painter
        // units, so the image is drawn without scaling.
        QImage scan(420, 595, QImage::Format_Grayscale8);
        scan.fill(235);
        QPainter ink(&scan);
        ink.setPen(Qt::black);
        for (int line = 0; line < 20; ++line)
            ink.drawText(QPoint(30, 60 + line * 24), QStringLiteral("Scanned line %1 of page %2").arg(line + 1).arg(page));
        // The painter must let go of the image before the other painter draws it on the page.
        ink.end();
        painter.drawImage(QRect(0, 0, 420, 595), scan);
    }
    painter.end();
    return bytes;
}

QByteArray demoEpub()
{
    QImage cover(300, 400, QImage::Format_RGB32);
    cover.fill(QColor(0x67, 0x41, 0xff));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    cover.save(&buffer, "PNG");
    return DemoEpub::make(DemoGuide::bundled(), png);
}

// Replaces a file of the same name. The result is empty when the file cannot be opened or the
// write is short, so callers can test it with isEmpty(). The file is closed when the function
// returns, so the data is there for whoever opens the path next.
QString write(const QString &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(dir).absoluteFilePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// The markdown has three chapters with two sections each and six paragraphs per section. The
// format is part of both file names, so an epub2 and an epub3 book can be made in the same
// directory.
QByteArray pandocEpub(const QString &dir, const QString &format)
{
    QString markdown = QStringLiteral("---\ntitle: Made by pandoc\nauthor: A Writer\nlang: en\n---\n\n");
    for (int c = 1; c <= 3; ++c) {
        markdown += QStringLiteral("# Chapter %1\n\n").arg(c);
        for (int s = 1; s <= 2; ++s) {
            markdown += QStringLiteral("## Section %1.%2\n\n").arg(c).arg(s);
            for (int p = 0; p < 6; ++p)
                markdown += QStringLiteral("Some words of section %1.%2 that run on for a while, paragraph %3.\n\n").arg(c).arg(s).arg(p);
        }
    }
    const QString source = write(dir, QStringLiteral("book-%1.md").arg(format), markdown.toUtf8());
    const QString target = QDir(dir).absoluteFilePath(QStringLiteral("pandoc-%1.epub").arg(format));
    QProcess pandoc;
    pandoc.start(QStringLiteral("pandoc"), {QStringLiteral("-t"), format, QStringLiteral("--toc"),
                                            QStringLiteral("-o"), target, source});
    // If pandoc is not installed the process never starts and the wait fails, so that case also
    // ends in the empty result, as do a timeout of one minute and an error exit.
    if (!pandoc.waitForFinished(60000) || pandoc.exitCode() != 0)
        return {};
    QFile file(target);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace ReaderFixtures
