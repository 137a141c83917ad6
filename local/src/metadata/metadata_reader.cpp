/*
 * Chooses the reader for a book file and evens out what it returns. Callers get the kind from
 * kindOfFileName and pass it to read, which runs the matching format reader, tidies the texts,
 * fills in defaults and settles the cover's type from its bytes.
 */
#include "metadata_reader.h"

namespace BookMetadataReader {

std::optional<BookKind> kindOfFileName(const QString &fileName)
{
    const QString extension = fileName.section(u'.', -1).toLower();
    // Without a dot, section returns the whole name, and a file called just "epub" would pass for
    // an EPUB.
    if (!fileName.contains(u'.'))
        return std::nullopt;
    if (extension == QLatin1String("epub"))
        return BookKind::Epub;
    if (extension == QLatin1String("pdf"))
        return BookKind::Pdf;
    if (extension == QLatin1String("mp3"))
        return BookKind::Mp3;
    if (extension == QLatin1String("m4a") || extension == QLatin1String("m4b"))
        return BookKind::Mp4;
    return std::nullopt;
}

QString kindName(BookKind kind)
{
    switch (kind) {
    case BookKind::Epub:
        return QStringLiteral("EPUB");
    case BookKind::Mp3:
        return QStringLiteral("MP3");
    case BookKind::Mp4:
        return QStringLiteral("MP4");
    case BookKind::Pdf:
        return QStringLiteral("PDF");
    }
    return {};
}

BookMetadata read(BookKind kind, const QString &path, const QString &fileName)
{
    BookMetadata metadata;
    switch (kind) {
    case BookKind::Epub:
        metadata = readEpub(path);
        break;
    case BookKind::Pdf:
        metadata = readPdf(path);
        break;
    case BookKind::Mp3:
    case BookKind::Mp4:
        metadata = readAudio(kind, path);
        break;
    }
    // Simplifying comes before the empty checks, so a title of spaces alone counts as missing.
    metadata.title = metadata.title.simplified();
    metadata.author = metadata.author.simplified();
    metadata.publisher = metadata.publisher.simplified();
    if (metadata.title.isEmpty()) {
        const qsizetype dot = fileName.lastIndexOf(u'.');
        // "a.b.pdf" gives "a.b". A name whose only dot comes first, such as ".pdf", is kept whole
        // rather than leaving an empty title.
        metadata.title = dot > 0 ? fileName.left(dot) : fileName;
    }
    if (metadata.author.isEmpty())
        metadata.author = QStringLiteral("Unknown");
    // A cover of an unrecognised type is dropped, so cover and coverType are either both set or
    // both empty.
    metadata.coverType = imageTypeOf(metadata.cover);
    if (metadata.coverType.isEmpty())
        metadata.cover.clear();
    return metadata;
}

QString imageTypeOf(const QByteArray &bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("image/png");
    if (bytes.startsWith("\xff\xd8\xff"))
        return QStringLiteral("image/jpeg");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QStringLiteral("image/gif");
    // RIFF is a container for other formats too; the name at offset 8, after the four size bytes,
    // tells WebP apart.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("image/webp");
    return {};
}

QString extensionOfImageType(const QString &type)
{
    if (type == QLatin1String("image/jpeg"))
        return QStringLiteral("jpg");
    // "image/png" gives "png", and an empty type gives an empty extension.
    return type.section(u'/', 1);
}

} // namespace BookMetadataReader
