/*
 * Reads title, author, publisher and cover from an EPUB, and defines the zip helpers that
 * epub_archive.h declares. The path runs from META-INF/container.xml to the package document it
 * names, and from there to the cover's entry. The hrefs in the package document are relative to
 * it, so its own path is needed to find the cover. A missing container or package document throws
 * MetadataError, while a missing cover just leaves the field empty.
 */
#include "metadata_reader.h"

#include "epub_archive.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <QHash>
#include <QXmlStreamReader>

namespace {

using EpubArchive::kMaxXmlBytes;
constexpr qint64 kMaxCoverBytes = 16 * 1024 * 1024;
const QString kDublinCore = QStringLiteral("http://purl.org/dc/elements/1.1/");

struct Package
{
    QString title;
    QString author;
    QString publisher;
    QString coverId;                 // <meta name="cover" content="...">
    QString coverImageHref;          // manifest item with properties="cover-image"
    // Manifest hrefs by item id. The cover meta may stand before the item it names, so the id is
    // resolved after the whole document is read.
    QHash<QString, QString> hrefById;
    bool wellFormed = true;
};

// Reads the package document in one forward pass. On an XML error the loop ends and the values
// found so far are kept, with wellFormed set to false.
Package readPackage(const QByteArray &opf)
{
    Package package;
    QXmlStreamReader xml(opf);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        const auto attributes = xml.attributes();
        // Comparing the namespace rather than a prefix finds the elements whatever prefix the
        // document gives them.
        if (xml.namespaceUri() == kDublinCore) {
            QString *target = name == QLatin1String("title")       ? &package.title
                              : name == QLatin1String("creator")   ? &package.author
                              : name == QLatin1String("publisher") ? &package.publisher
                                                                   : nullptr;
            if (target) {
                // IncludeChildElements accepts markup inside the text, which would otherwise raise
                // an error and end the parse.
                const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                // The first non-empty value wins: with creators "A" and "B" the author is "A".
                if (target->isEmpty())
                    *target = text.simplified();
            }
        } else if (name == QLatin1String("meta") &&
                   attributes.value(QLatin1String("name")) == QLatin1String("cover")) {
            package.coverId = attributes.value(QLatin1String("content")).toString();
        } else if (name == QLatin1String("item")) {
            const QString id = attributes.value(QLatin1String("id")).toString();
            const QString href = attributes.value(QLatin1String("href")).toString();
            package.hrefById.insert(id, href);
            // The attribute is a list separated by spaces, so "svg cover-image" matches as well.
            const QStringList properties =
                attributes.value(QLatin1String("properties")).toString().split(u' ', Qt::SkipEmptyParts);
            if (properties.contains(QLatin1String("cover-image")) && package.coverImageHref.isEmpty())
                package.coverImageHref = href;
        }
    }
    package.wellFormed = !xml.hasError();
    return package;
}

} // namespace

// The archive helpers of epub_archive.h live here, beside their first user.
namespace EpubArchive {

std::optional<QByteArray> readEntry(zip_t *zip, const QString &name, qint64 limit)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The stated size is checked against limit before any memory is allocated for it.
    if (name.isEmpty() || zip_stat(zip, name.toUtf8().constData(), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_INDEX) || stat.size > quint64(limit))
        return std::nullopt;
    zip_file_t *file = zip_fopen_index(zip, stat.index, 0);
    if (!file)
        return std::nullopt;
    QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
    qint64 done = 0;
    // zip_fread may return less than asked for, so it is repeated until the stated size is
    // reached. An empty entry skips the loop and comes back as an empty array, not as nullopt.
    while (done < bytes.size()) {
        const zip_int64_t got = zip_fread(file, bytes.data() + done, zip_uint64_t(bytes.size() - done));
        if (got <= 0)
            break;
        done += got;
    }
    // One more read reaches the end, where libzip checks the CRC.
    char extra = 0;
    const bool intact = done == bytes.size() && zip_fread(file, &extra, 1) == 0;
    zip_fclose(file);
    if (!intact)
        return std::nullopt;
    return bytes;
}

// Takes the first rootfile whose media type is absent or that of a package document; rootfiles of
// other types are passed over.
QString packagePath(const QByteArray &containerXml)
{
    QXmlStreamReader xml(containerXml);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("rootfile"))
            continue;
        const auto attributes = xml.attributes();
        const auto mediaType = attributes.value(QLatin1String("media-type"));
        if (mediaType.isEmpty() || mediaType == QLatin1String("application/oebps-package+xml"))
            return attributes.value(QLatin1String("full-path")).toString();
    }
    return {};
}

QString entryName(const QString &packageFile, const QString &href)
{
    if (href.isEmpty())
        return {};
    // The fragment is cut before decoding, so an encoded "%23" in a file name is not taken for its
    // start.
    const QString path = QUrl::fromPercentEncoding(href.section(u'#', 0, 0).toUtf8());
    const QString directory = packageFile.contains(u'/') ? packageFile.section(u'/', 0, -2) + u'/' : QString();
    // With the package at "OEBPS/content.opf", the href "../img/a%20b.jpg" becomes "OEBPS/../img/a
    // b.jpg" and then "img/a b.jpg". With "../../a.jpg" a leading "../" remains, and the result is
    // empty.
    const QString joined = QDir::cleanPath(directory + path);
    if (joined.startsWith(QLatin1String("../")) || joined == QLatin1String("..") || joined.startsWith(u'/'))
        return {};
    return joined;
}

} // namespace EpubArchive

namespace BookMetadataReader {

BookMetadata readEpub(const QString &path)
{
    int error = 0;
    EpubArchive::Zip zip(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error));
    if (!zip)
        throw MetadataError(QStringLiteral("The file is not an EPUB: it is not a zip archive."));
    const auto container = EpubArchive::readEntry(zip.get(), QStringLiteral("META-INF/container.xml"), kMaxXmlBytes);
    if (!container)
        throw MetadataError(QStringLiteral("The EPUB has no readable META-INF/container.xml."));
    // An empty path needs no check here, as readEntry answers nullopt for an empty name.
    const QString packageFile = EpubArchive::packagePath(*container);
    const auto opf = EpubArchive::readEntry(zip.get(), packageFile, kMaxXmlBytes);
    if (!opf)
        throw MetadataError(QStringLiteral("The EPUB's package document cannot be read."));
    const Package package = readPackage(*opf);
    // A damaged document is still accepted when its title was read before the error.
    if (!package.wellFormed && package.title.isEmpty())
        throw MetadataError(QStringLiteral("The EPUB's package document is not well-formed XML."));

    BookMetadata metadata;
    metadata.title = package.title;
    metadata.author = package.author;
    metadata.publisher = package.publisher;
    // The manifest's cover-image property goes before the older cover meta.
    QString coverHref = package.coverImageHref;
    if (coverHref.isEmpty() && !package.coverId.isEmpty())
        coverHref = package.hrefById.value(package.coverId);
    // An unknown id or an href outside the root ends as an empty name, which readEntry refuses, so
    // the book simply has no cover.
    if (const auto cover = EpubArchive::readEntry(zip.get(), EpubArchive::entryName(packageFile, coverHref), kMaxCoverBytes))
        metadata.cover = *cover;
    return metadata;
}

} // namespace BookMetadataReader
