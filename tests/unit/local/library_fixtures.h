#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// Small library files made on the spot, for the metadata and library API tests. Each is a
// real file of its kind (TagLib, poppler and libzip read them as such) with the given
// metadata; an empty text leaves that value out.
namespace LibraryFixtures {

QByteArray png(int width = 40, int height = 60);
QByteArray jpeg(int width = 40, int height = 60);

enum class EpubCover
{
    None,
    Property,     // manifest item with properties="cover-image"
    MetaElement,  // EPUB 2: <meta name="cover" content="..."> naming the item
};
QByteArray epub(const QString &title, const QString &author, const QString &publisher,
                const QByteArray &cover = {}, EpubCover style = EpubCover::Property);
// An EPUB whose package document is `opf` at OEBPS/content.opf, with extra entries.
QByteArray epubWithPackage(const QByteArray &opf, const QList<std::pair<QString, QByteArray>> &extra = {});

QByteArray pdf(const QString &title, const QString &author); // two short chapters

// 30 silent MPEG-1 Layer III frames with an ID3v2 tag (title, artist, album, front cover).
QByteArray mp3(const QString &title, const QString &artist, const QString &album, const QByteArray &cover = {});
// A minimal MP4 (ftyp + moov) with iTunes-style title, artist, album and cover items.
QByteArray m4a(const QString &title, const QString &artist, const QString &album, const QByteArray &cover = {});

} // namespace LibraryFixtures
