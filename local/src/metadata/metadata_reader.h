#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

// The kinds of library item, by the names the API exchanges ("EPUB", "MP3", "MP4", "PDF").
enum class BookKind
{
    Epub,
    Mp3,
    Mp4,
    Pdf
};

// What an uploaded file says about itself. Empty texts are "not given".
struct BookMetadata
{
    QString title;
    QString author;
    QString publisher;
    QByteArray cover; // image bytes as found in the file (or rendered, for a PDF)
    QString coverType; // "image/png", "image/jpeg", ...; empty when there is no cover
};

// A file that is not what its name says, or too damaged to read. The message is shown to
// the API caller.
class MetadataError : public std::runtime_error
{
public:
    explicit MetadataError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

namespace BookMetadataReader {

// By extension, ignoring case: .epub, .pdf, .mp3, .m4a / .m4b (MP4); nullopt for others.
std::optional<BookKind> kindOfFileName(const QString &fileName);
QString kindName(BookKind kind);

// Reads the file at path (never held whole in memory) and fills in what it lacks: the file
// name without its extension as title, "Unknown" as author. Throws MetadataError.
BookMetadata read(BookKind kind, const QString &path, const QString &fileName);

// The format readers behind read(); they leave missing values empty.
BookMetadata readEpub(const QString &path);
BookMetadata readPdf(const QString &path);
BookMetadata readAudio(BookKind kind, const QString &path);

// "image/png", "image/jpeg", "image/gif", "image/webp" from the first bytes; empty otherwise.
QString imageTypeOf(const QByteArray &bytes);
QString extensionOfImageType(const QString &type); // "png", "jpg", ...

} // namespace BookMetadataReader
