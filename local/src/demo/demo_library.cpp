/*
 * Builds three demo books from bundled text and puts them into an owner's library, skipping those
 * already made. seed() parses the guide into chapters, sections and blocks, has the EPUB, PDF and
 * audio makers turn it or the narration into bytes, and passes those to add(). add() stores the
 * content, then creates the book, then marks it; madeBefore() reads that mark. A book that fails
 * on the way is logged and gets no mark, so a later seed() tries again.
 */
#include "demo_library.h"

#include "demo_library_art.h"
#include "demo_library_audio.h"
#include "demo_library_epub.h"
#include "demo_library_pdf.h"
#include "library_books.h"
#include "library_store.h"
#include "object_store.h"
#include "store.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>

namespace {

void logLine(const QString &line)
{
    std::fprintf(stderr, "korvel-local demo library: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// An unreadable resource gives empty text, which seed() notices as a guide without chapters.
QString resourceText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

const QString DemoLibrary::kEpubFileName = QStringLiteral("Welcome to Korvel.epub");
const QString DemoLibrary::kPdfFileName = QStringLiteral("Korvel at a Glance.pdf");
const QString DemoLibrary::kAudiobookFileName = QStringLiteral("Welcome to Korvel Audiobook.mp3");

// Splits at blank lines and sorts each block by how it starts. The blocks pointer names the list
// that takes the next paragraph or figure: null until the first chapter, then the newest chapter's
// or section's own.
DemoGuide DemoGuide::parse(const QString &markdown)
{
    // Matches a block such as ![A shelf](figure:book-shelf), giving the caption and the name; a
    // name with other characters leaves the block as plain text.
    static const QRegularExpression figurePattern(QStringLiteral("^!\\[(.*)\\]\\(figure:([a-z-]+)\\)$"));
    DemoGuide guide;
    QList<Block> *blocks = nullptr;
    for (const QString &raw : markdown.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
        const QString block = raw.trimmed();
        if (block.isEmpty())
            continue;
        if (block.startsWith(QLatin1String("## ")) && !guide.chapters.isEmpty()) {
            guide.chapters.last().sections.append({block.mid(3).simplified(), {}});
            // The pointer can go stale when the list of chapters or sections grows, so it is set
            // again right after each such append.
            blocks = &guide.chapters.last().sections.last().blocks;
        } else if (block.startsWith(QLatin1String("# "))) {
            guide.chapters.append({block.mid(2).simplified(), {}, {}});
            blocks = &guide.chapters.last().blocks;
        } else if (!blocks) {
            // Before the first chapter, lines are name: value pairs. Only the first colon splits,
            // so "title: A: B" gives "A: B".
            for (const QString &line : block.split(u'\n')) {
                const QString name = line.section(u':', 0, 0).trimmed();
                const QString value = line.section(u':', 1).trimmed();
                if (name == QLatin1String("title"))
                    guide.title = value;
                else if (name == QLatin1String("author"))
                    guide.author = value;
                else if (name == QLatin1String("publisher"))
                    guide.publisher = value;
            }
        } else if (const auto figure = figurePattern.match(block); figure.hasMatch()) {
            blocks->append({figure.captured(1), figure.captured(2)});
        } else {
            // simplified() joins wrapped lines with single spaces. The empty second field marks
            // text, not a figure.
            blocks->append({block.simplified(), {}});
        }
    }
    return guide;
}

DemoGuide DemoGuide::bundled()
{
    return parse(resourceText(QStringLiteral(":/korvel-local/demo/guide.md")));
}

QString DemoGuide::narration()
{
    return resourceText(QStringLiteral(":/korvel-local/demo/narration.txt"));
}

DemoLibrary::DemoLibrary(Store &store, LibraryStore &library, LibraryBooks &books, ObjectStore &objects)
    : m_store(store), m_library(library), m_books(books), m_objects(objects)
{
    m_store.ensureSchema({QStringLiteral("CREATE TABLE IF NOT EXISTS demo_library_items ("
                                         " owner TEXT NOT NULL, file_name TEXT NOT NULL,"
                                         " PRIMARY KEY (owner, file_name))")});
}

// The mark is asked first, so a marked book that the library no longer has is not made again.
bool DemoLibrary::madeBefore(const QString &sub, const QString &fileName)
{
    const bool marked = m_store.read([&](SqlSession &s) {
        return s.row(QStringLiteral("SELECT 1 FROM demo_library_items WHERE owner = ? AND file_name = ?"),
                     {sub, fileName})
            .has_value();
    });
    if (marked)
        return true;
    // A book without a mark, as a kill between createBook() and markMade() leaves it, is marked
    // now rather than added twice.
    if (!m_library.book(sub, fileName))
        return false;
    markMade(sub, fileName);
    return true;
}

void DemoLibrary::markMade(const QString &sub, const QString &fileName)
{
    m_store.write([&](SqlSession &s) {
        s.exec(QStringLiteral("INSERT OR IGNORE INTO demo_library_items (owner, file_name) VALUES (?, ?)"),
               {sub, fileName});
    });
}

void DemoLibrary::seed(const QString &sub)
{
    const DemoGuide guide = DemoGuide::bundled();
    // Without a guide the audiobook is skipped too, though it is made from the narration.
    if (guide.chapters.isEmpty()) {
        logLine(QStringLiteral("the bundled guide is missing"));
        return;
    }
    if (!madeBefore(sub, kEpubFileName)) {
        const QByteArray cover = DemoArt::cover(QStringLiteral("Welcome to\nKorvel"), guide.author, DemoArt::CoverStyle::Book);
        add(sub, kEpubFileName, DemoEpub::make(guide, cover), QStringLiteral("application/epub+zip"));
    }
    if (!madeBefore(sub, kPdfFileName)) {
        // The PDF differs from the EPUB's guide only in its title, changed on a copy.
        DemoGuide printable = guide;
        printable.title = QStringLiteral("Korvel at a Glance");
        add(sub, kPdfFileName, DemoPdf::make(printable), QStringLiteral("application/pdf"));
    }
    if (!madeBefore(sub, kAudiobookFileName)) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray cover =
            DemoArt::cover(QStringLiteral("Welcome to\nKorvel"), QStringLiteral("Read aloud"), DemoArt::CoverStyle::Audiobook);
        const DemoAudio::Audiobook audiobook =
            DemoAudio::make(DemoGuide::narration(), QStringLiteral("Welcome to Korvel, Read Aloud"),
                            QStringLiteral("The Korvel Team"), QStringLiteral("Korvel Audio"), cover);
        if (!audiobook.error.isEmpty())
            logLine(QStringLiteral("the audiobook was not made: %1").arg(audiobook.error));
        else if (add(sub, kAudiobookFileName, audiobook.mp3, QStringLiteral("audio/mpeg"), audiobook.transcript))
            logLine(QStringLiteral("audiobook made in %1 ms").arg(timer.elapsed()));
    }
}

bool DemoLibrary::add(const QString &sub, const QString &fileName, const QByteArray &bytes,
                      const QString &contentType, const QByteArray &transcript)
{
    QString name = fileName;
    // Only the key gets underscores: Korvel_at_a_Glance.pdf after the owner's prefix, while the
    // book keeps its name with spaces.
    const QString key = LibraryBooks::ownerPrefix(sub) + name.replace(u' ', u'_');
    if (bytes.isEmpty() || !m_objects.putBytes(key, bytes, contentType)) {
        logLine(QStringLiteral("cannot store %1").arg(key));
        return false;
    }
    // Content and transcript are stored before createBook() runs, so a failure here leaves no book
    // that lacks them.
    if (!transcript.isEmpty() &&
        !m_objects.putBytes(LibraryBooks::transcriptKeyOf(key), transcript, QStringLiteral("text/plain; charset=utf-8"))) {
        logLine(QStringLiteral("cannot store the transcript of %1").arg(key));
        return false;
    }
    try {
        m_books.createBook(sub, fileName, key);
        markMade(sub, fileName);
        return true;
    } catch (const LibraryError &e) {
        logLine(QStringLiteral("%1 was not added: %2").arg(fileName, e.message()));
        return false;
    }
}
