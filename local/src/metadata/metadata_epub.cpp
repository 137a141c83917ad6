#include "metadata_reader.h"

#include "epub_archive.h"

#include <QFile>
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
    QHash<QString, QString> hrefById;
    bool wellFormed = true;
};

Package readPackage(const QByteArray &opf)
{
    Package package;
    QXmlStreamReader xml(opf);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        const auto attributes = xml.attributes();
        if (xml.namespaceUri() == kDublinCore) {
            QString *target = name == QLatin1String("title")       ? &package.title
                              : name == QLatin1String("creator")   ? &package.author
                              : name == QLatin1String("publisher") ? &package.publisher
                                                                   : nullptr;
            if (target) {
                const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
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
    const QString packageFile = EpubArchive::packagePath(*container);
    const auto opf = EpubArchive::readEntry(zip.get(), packageFile, kMaxXmlBytes);
    if (!opf)
        throw MetadataError(QStringLiteral("The EPUB's package document cannot be read."));
    const Package package = readPackage(*opf);
    if (!package.wellFormed && package.title.isEmpty())
        throw MetadataError(QStringLiteral("The EPUB's package document is not well-formed XML."));

    BookMetadata metadata;
    metadata.title = package.title;
    metadata.author = package.author;
    metadata.publisher = package.publisher;
    QString coverHref = package.coverImageHref;
    if (coverHref.isEmpty() && !package.coverId.isEmpty())
        coverHref = package.hrefById.value(package.coverId);
    if (const auto cover = EpubArchive::readEntry(zip.get(), EpubArchive::entryName(packageFile, coverHref), kMaxCoverBytes))
        metadata.cover = *cover;
    return metadata;
}

} // namespace BookMetadataReader
