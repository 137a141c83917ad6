/*
 * Builds small images, EPUBs, PDFs and tagged audio files in memory for tests, with the title,
 * people and cover the caller asks for. EPUBs and PDFs are put together directly through the demo
 * library's writers. Audio starts as a bare skeleton that goes through a temporary file, because
 * TagLib edits it there by path, and is then read back as bytes. An empty cover leaves the picture
 * out, and an audio fixture comes back empty if its temporary file cannot be written or reopened.
 */
#include "library_fixtures.h"

#include "demo_library.h"
#include "demo_library_epub.h"
#include "demo_library_pdf.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>

#include <functional>

namespace {

QByteArray image(int width, int height, const char *format)
{
    QImage picture(width, height, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so without the fill the bytes would differ from run
    // to run.
    picture.fill(QColor(0x1b3a4b));
    QByteArray bytes;
    // The buffer writes straight into bytes, which is declared first so that it outlives the
    // buffer.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes;
}

// The encoding is named because TagLib takes a std::string as Latin-1 by default, which would
// garble names outside ASCII.
TagLib::String tagText(const QString &text)
{
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

// Writes bytes to a temporary file, lets edit change it in place, and reads it back.
QByteArray editedFile(const QByteArray &bytes, const QString &name, const std::function<void(const QByteArray &)> &edit)
{
    QTemporaryDir directory;
    const QString path = directory.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    // Closing flushes the bytes to disk before edit opens the file by its path, and lets the file
    // be opened again for reading afterwards.
    file.close();
    // The encoded path is a temporary that lives until edit returns, so edit may use its
    // constData() but must not keep it.
    edit(QFile::encodeName(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps the package well-formed for a title such as "A & B", which becomes "A &amp; B".
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

namespace LibraryFixtures {

QByteArray png(int width, int height)
{
    return image(width, height, "PNG");
}

QByteArray jpeg(int width, int height)
{
    return image(width, height, "JPEG");
}

// The package document is stored as given, without any check, so a test can pass an odd or broken
// one. Names in extra are full paths in the archive, such as OEBPS/images/x.png.
QByteArray epubWithPackage(const QByteArray &opf, const QList<std::pair<QString, QByteArray>> &extra)
{
    // The EPUB format wants the mimetype entry first in the archive, so the order of this list
    // matters. The path in container.xml has to match the name of the package entry below.
    QList<DemoEpub::Entry> entries{
        {QStringLiteral("mimetype"), QByteArrayLiteral("application/epub+zip")},
        {QStringLiteral("META-INF/container.xml"),
         QByteArrayLiteral("<?xml version=\"1.0\"?><container version=\"1.0\" "
                           "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                           "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
                           "</rootfiles></container>")},
        {QStringLiteral("OEBPS/content.opf"), opf},
        {QStringLiteral("OEBPS/text.xhtml"),
         QByteArrayLiteral("<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>Text.</p></body></html>")},
    };
    for (const auto &[name, bytes] : extra)
        entries.append({name, bytes});
    return DemoEpub::archive(entries);
}

// An empty title, author or publisher leaves its element out altogether instead of writing an
// empty one. The cover is left out if it has no bytes or the style is None.
QByteArray epub(const QString &title, const QString &author, const QString &publisher, const QByteArray &cover,
                EpubCover style)
{
    QString metadata;
    if (!title.isEmpty())
        metadata += QStringLiteral("<dc:title>%1</dc:title>").arg(escaped(title));
    if (!author.isEmpty())
        metadata += QStringLiteral("<dc:creator>%1</dc:creator>").arg(escaped(author));
    if (!publisher.isEmpty())
        metadata += QStringLiteral("<dc:publisher>%1</dc:publisher>").arg(escaped(publisher));
    QString manifest = QStringLiteral("<item id=\"text\" href=\"text.xhtml\" media-type=\"application/xhtml+xml\"/>");
    QList<std::pair<QString, QByteArray>> extra;
    if (!cover.isEmpty() && style != EpubCover::None) {
        // PNG data starts with these four bytes; a cover that does not is taken to be a JPEG.
        const bool isPng = cover.startsWith("\x89PNG");
        const QString href = isPng ? QStringLiteral("images/the cover.png") : QStringLiteral("images/the cover.jpg");
        // The archive entry keeps the real space while the manifest has %20, so a reader finds the
        // cover only if it decodes the link.
        const QString encodedHref = QString(href).replace(u' ', QStringLiteral("%20"));
        // Property marks the manifest item itself, the EPUB 3 way. Otherwise a meta element names
        // the item's id, "c", as EPUB 2 does.
        if (style == EpubCover::Property) {
            manifest += QStringLiteral("<item id=\"c\" href=\"%1\" media-type=\"%2\" properties=\"cover-image\"/>")
                            .arg(encodedHref, isPng ? QStringLiteral("image/png") : QStringLiteral("image/jpeg"));
        } else {
            metadata += QStringLiteral("<meta name=\"cover\" content=\"c\"/>");
            manifest += QStringLiteral("<item id=\"c\" href=\"%1\" media-type=\"image/jpeg\"/>").arg(encodedHref);
        }
        extra.append({QStringLiteral("OEBPS/") + href, cover});
    }
    // Both parts go in through one arg() call, so a "%2" inside a title stays as it is; with two
    // chained calls the manifest would be put in its place.
    const QString opf = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                       "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
                                       "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">%1</metadata>"
                                       "<manifest>%2</manifest><spine><itemref idref=\"text\"/></spine></package>")
                            .arg(metadata, manifest);
    return epubWithPackage(opf.toUtf8(), extra);
}

QByteArray pdf(const QString &title, const QString &author)
{
    // Two top-level headings, the first with one nested below it, give the guide some structure.
    // Title and author are set after parsing so that the caller's values hold.
    DemoGuide guide = DemoGuide::parse(QStringLiteral("# One\n\nFirst page.\n\n## Inside\n\nMore.\n\n# Two\n\nLast."));
    guide.title = title;
    guide.author = author;
    return DemoPdf::make(guide);
}

QByteArray mp3(const QString &title, const QString &artist, const QString &album, const QByteArray &cover)
{
    QByteArray frames;
    // Thirty identical frames of 417 bytes, 12510 in all, with zeros after the four bytes set
    // here.
    for (int i = 0; i < 30; ++i) {
        QByteArray frame(417, '\0');
        frame[0] = char(0xff);
        frame[1] = char(0xfb);
        frame[2] = char(0x90);
        frame[3] = char(0x64);
        frames += frame;
    }
    return editedFile(frames, QStringLiteral("fixture.mp3"), [&](const QByteArray &path) {
        TagLib::MPEG::File file(path.constData());
        // true creates the tag, which the bare frames do not have; without it the pointer would be
        // null.
        TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
        tag->setTitle(tagText(title));
        tag->setArtist(tagText(artist));
        tag->setAlbum(tagText(album));
        if (!cover.isEmpty()) {
            auto *picture = new TagLib::ID3v2::AttachedPictureFrame;
            picture->setMimeType(cover.startsWith("\x89PNG") ? "image/png" : "image/jpeg");
            picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
            picture->setPicture(TagLib::ByteVector(cover.constData(), uint(cover.size())));
            // The tag takes ownership of the frame, so it is not deleted here.
            tag->addFrame(picture);
        }
        // Only the ID3v2 tag is written, so a reader cannot get its values from an ID3v1 or APE
        // tag.
        file.save(TagLib::MPEG::File::ID3v2);
    });
}

QByteArray m4a(const QString &title, const QString &artist, const QString &album, const QByteArray &cover)
{
    // The lengths are given because the literals contain zero bytes, which would otherwise end
    // them. The first is split after \x18, since the f of ftyp is a hex digit and would be read as
    // part of the escape. The 0x18 is the box's own length, 24; the moov box is just its 8-byte
    // header.
    const QByteArray skeleton = QByteArray("\0\0\0\x18" "ftypM4A \0\0\0\0M4A isom", 24) + QByteArray("\0\0\0\x08moov", 8);
    return editedFile(skeleton, QStringLiteral("fixture.m4a"), [&](const QByteArray &path) {
        TagLib::MP4::File file(path.constData());
        TagLib::MP4::Tag *tag = file.tag();
        tag->setTitle(tagText(title));
        tag->setArtist(tagText(artist));
        tag->setAlbum(tagText(album));
        if (!cover.isEmpty()) {
            const auto format = cover.startsWith("\x89PNG") ? TagLib::MP4::CoverArt::PNG : TagLib::MP4::CoverArt::JPEG;
            TagLib::MP4::CoverArtList covers;
            covers.append(TagLib::MP4::CoverArt(format, TagLib::ByteVector(cover.constData(), uint(cover.size()))));
            // MP4 tags keep covers as a list under "covr", so even a single picture is wrapped in
            // one.
            tag->setItem("covr", covers);
        }
        file.save();
    });
}

} // namespace LibraryFixtures
