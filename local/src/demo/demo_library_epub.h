#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct DemoGuide;

namespace DemoEpub {

struct Entry
{
    QString name;
    QByteArray bytes;
};

// A zip archive as EPUB's container wants it: an entry named "mimetype" (when given) goes
// first and is stored uncompressed, the others are deflated; every entry carries the same
// fixed time, so equal input makes equal bytes. Empty when libzip fails.
QByteArray archive(const QList<Entry> &entries);

// The guide as an EPUB 3 book: cover page and image, one XHTML file per chapter with its
// figures, nav.xhtml with the sections nested under their chapters, and toc.ncx for older
// readers; dc:title, dc:creator and dc:publisher from the guide.
QByteArray make(const DemoGuide &guide, const QByteArray &coverPng);

} // namespace DemoEpub
