#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Books and documents made by the tests, written into a directory the test owns.
namespace ReaderFixtures {

struct Chapter
{
    QString title;
    QStringList sections; // nested under the chapter in the table of contents
    int paragraphs = 12;
};

// An EPUB 3 book (nav.xhtml, and toc.ncx too) with sections nested under their chapters.
QByteArray epub3(const QString &title, const QList<Chapter> &chapters);
// An EPUB 2 book: OPF 2.0 and toc.ncx only.
QByteArray epub2(const QString &title, const QList<Chapter> &chapters);
// A chapter with an inline script, a script file and an event handler attribute, each of
// which would change the reader page's title if it ran.
QByteArray epubWithScripts();
// A long book of about this many bytes: many chapters of text and pictures of noise
// (which do not compress).
QByteArray largeEpub(qint64 bytes);
// Two fixed-layout pages (rendition:layout pre-paginated).
QByteArray fixedLayoutEpub();
// Right-to-left page progression with Hebrew text.
QByteArray rightToLeftEpub();
// Content encrypted with AES (not font obfuscation): a DRM-protected book.
QByteArray drmEpub();

// One file of a made book, under OEBPS/: listed in the manifest with this media type (not
// listed when the type is empty), and read as a chapter when it is one.
struct BookFile
{
    QString href;
    QString mediaType;
    QByteArray bytes;
    bool chapter = false;
};
// An EPUB 3 book whose spine is the chapter files, in order, then one plain chapter of
// text titled "Last chapter"; the other files are in the archive (and the manifest).
QByteArray epubOf(const QString &title, const QList<BookFile> &files);

// Text on every page, no outline (drawn by Qt's PDF writer).
QByteArray pdfWithoutOutline(int pages);
// The demo library's guide: pages, an outline nested two levels, metadata.
QByteArray pdfWithOutline();
// Pages that hold only a picture of text: no text layer.
QByteArray scannedPdf(int pages);
// The demo library's EPUB 3 guide.
QByteArray demoEpub();

// Writes the bytes into dir/name and gives the absolute path.
QString write(const QString &dir, const QString &name, const QByteArray &bytes);
// Makes an EPUB of the markdown with pandoc ("epub3" or "epub2"); empty when pandoc failed.
QByteArray pandocEpub(const QString &dir, const QString &format);

} // namespace ReaderFixtures
