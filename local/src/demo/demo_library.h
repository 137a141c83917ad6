#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class LibraryBooks;
class LibraryStore;
class ObjectStore;
class Store;

// The demo guide of local/demo/guide.md: chapters ("# "), sections ("## "), paragraphs
// and figures ("![caption](figure:name)"), with "title:", "author:", "publisher:" lines
// first. The EPUB, the PDF and (through local/demo/narration.txt) the audiobook of the demo
// library are all made from it.
struct DemoGuide
{
    struct Block
    {
        QString text;   // a paragraph, or a figure's caption
        QString figure; // the figure's name; empty for a paragraph
    };
    struct Section
    {
        QString title;
        QList<Block> blocks;
    };
    struct Chapter
    {
        QString title;
        QList<Block> blocks; // before the first section
        QList<Section> sections;
    };

    QString title;
    QString author;
    QString publisher;
    QList<Chapter> chapters;

    static DemoGuide parse(const QString &markdown);
    static DemoGuide bundled();     // local/demo/guide.md, compiled in
    static QString narration();     // local/demo/narration.txt: paragraphs, blank-line separated
};

// --seed-demo: the demo account's library. Each item is generated here, stored in the
// bucket under the account's prefix as an upload would be, and registered through
// LibraryBooks::createBook, so its title, author and cover come from the file itself.
// Each item is made once per account (the store remembers it in demo_library_items): one
// the user deleted stays deleted on later starts. An item that cannot be made (espeak-ng or
// lame missing) is reported on the console and tried again on the next start.
class DemoLibrary
{
public:
    static const QString kEpubFileName;
    static const QString kPdfFileName;
    static const QString kAudiobookFileName;

    DemoLibrary(Store &store, LibraryStore &library, LibraryBooks &books, ObjectStore &objects);
    void seed(const QString &sub);

private:
    // Whether the item was made for the account before (or is in its library, from a server
    // that did not remember); marks it made when it is there.
    bool madeBefore(const QString &sub, const QString &fileName);
    void markMade(const QString &sub, const QString &fileName);

    // Stores the file under the key an upload of fileName gets and registers it.
    bool add(const QString &sub, const QString &fileName, const QByteArray &bytes, const QString &contentType,
             const QByteArray &transcript = {});

    Store &m_store;
    LibraryStore &m_library;
    LibraryBooks &m_books;
    ObjectStore &m_objects;
};
