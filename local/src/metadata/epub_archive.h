#pragma once

#include <QByteArray>
#include <QString>

#include <zip.h>

#include <memory>
#include <optional>

// Reading the parts of an EPUB's zip archive, shared by the metadata reader and the text
// reader of the transcripts.
namespace EpubArchive {

constexpr qint64 kMaxXmlBytes = 4 * 1024 * 1024;

struct ZipCloser
{
    void operator()(zip_t *zip) const { zip_discard(zip); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

// The entry's bytes, or nullopt when it is missing, larger than limit or damaged (a CRC
// mismatch makes zip_fread fail).
std::optional<QByteArray> readEntry(zip_t *zip, const QString &name, qint64 limit);
// The package document's path named by META-INF/container.xml; empty when none.
QString packagePath(const QByteArray &containerXml);
// An href of the package document as the name of a zip entry; empty when it leaves the
// archive's root.
QString entryName(const QString &packageFile, const QString &href);

} // namespace EpubArchive
