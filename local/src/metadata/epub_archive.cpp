/*
 * Reads single entries from an EPUB's zip and finds the way to its contents: the container XML
 * names the package file, and links in that file are turned into entry names that readEntry() can
 * look up.
 */
#include "epub_archive.h"

#include <QDir>
#include <QUrl>
#include <QXmlStreamReader>

namespace EpubArchive {

std::optional<QByteArray> readEntry(zip_t *zip, const QString &name, qint64 limit)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (name.isEmpty() || zip_stat(zip, name.toUtf8().constData(), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_INDEX) || stat.size > quint64(limit))
        return std::nullopt;
    // Opened by the index just looked up, so the size checked against the limit is the one of this
    // entry.
    zip_file_t *file = zip_fopen_index(zip, stat.index, 0);
    if (!file)
        return std::nullopt;
    QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
    qint64 done = 0;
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

QString packagePath(const QByteArray &containerXml)
{
    QXmlStreamReader xml(containerXml);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("rootfile"))
            continue;
        const auto attributes = xml.attributes();
        const auto mediaType = attributes.value(QLatin1String("media-type"));
        // A rootfile without a media type is accepted too. XML that breaks off before a match ends
        // the loop and gives an empty path.
        if (mediaType.isEmpty() || mediaType == QLatin1String("application/oebps-package+xml"))
            return attributes.value(QLatin1String("full-path")).toString();
    }
    return {};
}

QString entryName(const QString &packageFile, const QString &href)
{
    if (href.isEmpty())
        return {};
    // The fragment is cut before decoding, so an encoded %23 stays part of the name. From
    // "OEBPS/book.opf", "../img/a%20b.png#x" becomes "img/a b.png".
    const QString path = QUrl::fromPercentEncoding(href.section(u'#', 0, 0).toUtf8());
    const QString directory = packageFile.contains(u'/') ? packageFile.section(u'/', 0, -2) + u'/' : QString();
    const QString joined = QDir::cleanPath(directory + path);
    // After cleaning, a leading ".." means the link climbs above the archive's root: "../../x"
    // from "OEBPS/book.opf" gives "../x" and is refused.
    if (joined.startsWith(QLatin1String("../")) || joined == QLatin1String("..") || joined.startsWith(u'/'))
        return {};
    return joined;
}

} // namespace EpubArchive
