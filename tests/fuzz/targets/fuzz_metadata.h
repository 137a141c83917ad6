#pragma once

// The metadata readers of uploaded books read files: the input becomes one.
#include "fuzz_support.h"

#include "metadata_reader.h"

#include <QDir>
#include <QFile>

namespace FuzzMetadata {

// Title, author, publisher and cover of the input read as a file of this kind. A file that
// is not what it says is refused with MetadataError, never anything worse.
inline void read(BookKind kind, const uint8_t *data, size_t size)
{
    static const QString path = QDir(FuzzSupport::scratch().path()).filePath(QStringLiteral("upload"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        return;
    file.close();
    try {
        const BookMetadata metadata = BookMetadataReader::read(kind, path, QStringLiteral("Upload.bin"));
        if (metadata.title.isEmpty() || metadata.author.isEmpty() ||
            metadata.cover.isEmpty() != metadata.coverType.isEmpty())
            __builtin_trap();
    } catch (const MetadataError &) {
    }
}

} // namespace FuzzMetadata
