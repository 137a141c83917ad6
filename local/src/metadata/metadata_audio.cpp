/*
 * Reads MP3 and MP4 audio tags through TagLib into a BookMetadata. readAudio picks the format
 * reader by kind; each one opens the file, throws MetadataError when it is not usable, copies the
 * common tags and then looks for a cover where its own format keeps one. Missing tags stay empty.
 */
#include "metadata_reader.h"

#include <QFile>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

namespace {

QString fromTagLib(const TagLib::String &text)
{
    return QString::fromUtf8(text.toCString(true));
}

QByteArray fromTagLib(const TagLib::ByteVector &bytes)
{
    // The size is passed because picture data may hold zero bytes. The constructor copies, so the
    // result outlives the TagLib file.
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

void readCommonTags(const TagLib::Tag *tag, BookMetadata &metadata)
{
    if (!tag)
        return;
    metadata.title = fromTagLib(tag->title());
    metadata.author = fromTagLib(tag->artist());
    // The album fills the publisher field, as the tags read here have no publisher of their own.
    metadata.publisher = fromTagLib(tag->album());
}

// The front cover when there is one, else the first picture.
QByteArray id3Cover(TagLib::ID3v2::Tag *tag)
{
    if (!tag)
        return {};
    QByteArray first;
    for (TagLib::ID3v2::Frame *frame : tag->frameList("APIC")) {
        const auto *picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(frame);
        if (!picture)
            continue;
        // A front cover ends the search at once, even after other pictures were seen.
        if (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover)
            return fromTagLib(picture->picture());
        if (first.isEmpty())
            first = fromTagLib(picture->picture());
    }
    return first;
}

BookMetadata readMp3(const QString &path)
{
    // The true asks TagLib to read the audio properties, which the sample rate check below needs.
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), true, TagLib::AudioProperties::Fast);
    // TagLib takes any bytes for MPEG; a file in which no audio frame is found has no rate.
    if (!file.isValid() || !file.audioProperties() || file.audioProperties()->sampleRate() <= 0)
        throw MetadataError(QStringLiteral("The file is not a readable MP3."));
    BookMetadata metadata;
    readCommonTags(file.tag(), metadata);
    // With false no tag is created, so the pointer may be null; id3Cover accepts that.
    metadata.cover = id3Cover(file.ID3v2Tag(false));
    return metadata;
}

BookMetadata readMp4(const QString &path)
{
    TagLib::MP4::File file(QFile::encodeName(path).constData(), true, TagLib::AudioProperties::Fast);
    if (!file.isValid())
        throw MetadataError(QStringLiteral("The file is not a readable MP4 audio file."));
    BookMetadata metadata;
    readCommonTags(file.tag(), metadata);
    if (TagLib::MP4::Tag *tag = file.tag(); tag && tag->contains("covr")) {
        const TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
        if (!covers.isEmpty())
            metadata.cover = fromTagLib(covers.front().data());
    }
    return metadata;
}

} // namespace

namespace BookMetadataReader {

BookMetadata readAudio(BookKind kind, const QString &path)
{
    return kind == BookKind::Mp4 ? readMp4(path) : readMp3(path);
}

} // namespace BookMetadataReader
