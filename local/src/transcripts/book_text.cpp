/*
 * Turns an EPUB into a flat list of paragraphs and a language tag. readEpub opens the zip, goes
 * from the container file to the package document, has readPackage collect manifest and spine in
 * one pass, and hands the spine documents in order to appendParagraphs. One character budget runs
 * through the whole book, so its text stops growing once that is spent. Problems are put in the
 * error field, which the caller has to check.
 */
#include "book_text.h"

#include "epub_archive.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QXmlStreamReader>

namespace {

constexpr qint64 kMaxDocumentBytes = 16 * 1024 * 1024;
// Counted in UTF-16 units over the whole book, unlike the byte limit above, which holds for one
// document.
constexpr qint64 kMaxTextCharacters = 32 * 1024 * 1024;
const QString kDublinCore = QStringLiteral("http://purl.org/dc/elements/1.1/");

// Manifest and spine as written. The spine names ids and the manifest gives their hrefs, so
// readEpub joins the two after the whole package has been read.
struct Package
{
    QString language;
    QHash<QString, QString> hrefById;
    QSet<QString> navigationIds;
    QStringList spine; // item ids in reading order
};

// Elements are matched by local name, so a prefix such as opf: makes no difference. Malformed XML
// ends the loop, and what was collected up to there is returned.
Package readPackage(const QByteArray &opf)
{
    Package package;
    QXmlStreamReader xml(opf);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        const auto attributes = xml.attributes();
        if (xml.namespaceUri() == kDublinCore && name == QLatin1String("language")) {
            // The first language that is not blank wins. name is a view into the reader and must
            // not be used once readElementText has moved on.
            if (package.language.isEmpty())
                package.language = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (name == QLatin1String("item")) {
            const QString id = attributes.value(QLatin1String("id")).toString();
            package.hrefById.insert(id, attributes.value(QLatin1String("href")).toString());
            const QString mediaType = attributes.value(QLatin1String("media-type")).toString();
            // properties is a list separated by blanks: "scripted nav" is split and matches, where
            // comparing the whole value would miss it. The media type catches the older NCX table
            // of contents.
            if (attributes.value(QLatin1String("properties")).toString().split(u' ').contains(QLatin1String("nav")) ||
                mediaType == QLatin1String("application/x-dtbncx+xml"))
                package.navigationIds.insert(id);
        } else if (name == QLatin1String("itemref")) {
            // Without a linear attribute the value is empty, which is not "no", so the item stays
            // in.
            if (attributes.value(QLatin1String("linear")) != QLatin1String("no"))
                package.spine.append(attributes.value(QLatin1String("idref")).toString());
        }
    }
    return package;
}

// Elements that end a paragraph where they open and where they close. Inline ones such as em are
// absent, so "<em>a</em>b" stays one word; td and th are present so that table cells do not run
// together.
bool isBlock(QStringView name)
{
    static const QSet<QString> blocks{
        QStringLiteral("p"),          QStringLiteral("div"),     QStringLiteral("br"),      QStringLiteral("h1"),
        QStringLiteral("h2"),         QStringLiteral("h3"),      QStringLiteral("h4"),      QStringLiteral("h5"),
        QStringLiteral("h6"),         QStringLiteral("li"),      QStringLiteral("blockquote"), QStringLiteral("section"),
        QStringLiteral("article"),    QStringLiteral("tr"),      QStringLiteral("td"),      QStringLiteral("th"),
        QStringLiteral("dt"),         QStringLiteral("dd"),      QStringLiteral("pre"),     QStringLiteral("figcaption"),
        QStringLiteral("header"),     QStringLiteral("footer"),  QStringLiteral("aside"),   QStringLiteral("hr")};
    return blocks.contains(name.toString().toLower());
}

// Content that is not part of the running text. rt and rp hold ruby readings, which would repeat
// the words they annotate.
bool isSkipped(QStringView name)
{
    const QString lower = name.toString().toLower();
    return lower == QLatin1String("head") || lower == QLatin1String("script") || lower == QLatin1String("style") ||
           lower == QLatin1String("rt") || lower == QLatin1String("rp");
}

// Paragraphs of one XHTML document, appended to out; stops quietly where the document stops
// being well-formed, keeping what came before.
void appendParagraphs(const QByteArray &xhtml, QStringList &out, qint64 &budget)
{
    QXmlStreamReader xml(xhtml);
    QString current;
    // Open elements counted from the outermost skipped one: <head><title> goes 1, 2 and back to 0,
    // and text counts again at 0.
    int skipDepth = 0;
    const auto flush = [&] {
        const QString paragraph = current.simplified();
        current.clear();
        // The budget is tested before and charged after, so a paragraph is never cut: with 10
        // left, one of 25 characters is still added and leaves -15, which ends the reading.
        if (!paragraph.isEmpty() && budget > 0) {
            budget -= paragraph.size();
            out.append(paragraph);
        }
    };
    while (!xml.atEnd() && budget > 0) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (skipDepth > 0 || isSkipped(xml.name()))
                ++skipDepth;
            else if (isBlock(xml.name()))
                flush();
            break;
        case QXmlStreamReader::EndElement:
            if (skipDepth > 0)
                --skipDepth;
            else if (isBlock(xml.name()))
                flush();
            break;
        case QXmlStreamReader::Characters:
            if (skipDepth == 0)
                current += xml.text();
            break;
        default:
            break;
        }
    }
    // Text after the last block element, or before the point where the XML broke, is still waiting
    // in current.
    flush();
}

} // namespace

BookText BookText::readEpub(const QString &path)
{
    BookText text;
    int error = 0;
    EpubArchive::Zip zip(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error));
    if (!zip) {
        text.error = QStringLiteral("the book is not an EPUB (not a zip archive)");
        return text;
    }
    const auto container =
        EpubArchive::readEntry(zip.get(), QStringLiteral("META-INF/container.xml"), EpubArchive::kMaxXmlBytes);
    const QString packageFile = container ? EpubArchive::packagePath(*container) : QString();
    const auto opf = EpubArchive::readEntry(zip.get(), packageFile, EpubArchive::kMaxXmlBytes);
    if (!opf) {
        text.error = QStringLiteral("the EPUB's package document cannot be read");
        return text;
    }
    const Package package = readPackage(*opf);
    // Set before any text is read, so the caller can judge the language even when the book turns
    // out to have no text.
    text.language = package.language;
    qint64 budget = kMaxTextCharacters;
    for (const QString &id : package.spine) {
        if (package.navigationIds.contains(id))
            continue;
        const QString entry = EpubArchive::entryName(packageFile, package.hrefById.value(id));
        // A document that cannot be read is passed over, and the rest of the book still counts.
        if (const auto document = EpubArchive::readEntry(zip.get(), entry, kMaxDocumentBytes))
            appendParagraphs(*document, text.paragraphs, budget);
    }
    if (text.paragraphs.isEmpty())
        text.error = QStringLiteral("the EPUB has no text to read aloud");
    return text;
}

bool BookText::isEnglish() const
{
    // Just the primary subtag decides: "en-US" and "en_GB" both give "en", while "de-DE" gives
    // "de" and is refused.
    const QString primary = language.section(u'-', 0, 0).section(u'_', 0, 0).trimmed().toLower();
    return primary.isEmpty() || primary == QLatin1String("en") || primary == QLatin1String("eng");
}
