// The files of the demo library: the EPUB's container layout and nested contents, the PDF's
// cross-reference table and outline, and the word timings of the spoken audiobook.
#include "demo_library.h"
#include "demo_library_art.h"
#include "demo_library_audio.h"
#include "demo_library_epub.h"
#include "demo_library_pdf.h"
#include "metadata_reader.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <poppler-document.h>
#include <poppler-toc.h>
#include <zip.h>

#include <memory>

namespace {

// Reads the whole archive into memory, keyed by full entry name such as "OEBPS/nav.xhtml".
// ZIP_CHECKCONS makes libzip also compare the local headers with the central directory, so an
// archive whose two records disagree does not open. The result is then an empty map, which a
// caller notices only through the entries it misses.
QMap<QString, QByteArray> unzip(const QString &path)
{
    QMap<QString, QByteArray> entries;
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t stat;
        // The stat gives the uncompressed size for the buffer below, so an entry is opened only
        // after its stat succeeded.
        zip_file_t *file = zip_stat_index(zip, zip_uint64_t(i), 0, &stat) == 0 ? zip_fopen_index(zip, zip_uint64_t(i), 0) : nullptr;
        if (!file)
            continue;
        QByteArray bytes(qsizetype(stat.size), '\0');
        // zip_fread returns -1 on failure and a smaller count on a short read; in both cases the
        // entry is left out of the map. An empty entry reads 0 of 0 bytes and is kept.
        if (zip_fread(file, bytes.data(), stat.size) == zip_int64_t(stat.size))
            entries.insert(QString::fromUtf8(stat.name), bytes);
        zip_fclose(file);
    }
    // Nothing was changed, so the archive is closed without writing anything back.
    zip_discard(zip);
    return entries;
}

// atEnd() also turns true at the first error, so the loop ends on malformed input too and
// hasError() tells the two endings apart.
bool wellFormed(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

// Depth of the deepest `element` nested in another one of the same name.
int nesting(const QByteArray &xml, QLatin1String element)
{
    QXmlStreamReader reader(xml);
    int depth = 0;
    int deepest = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        // For "<ol><li><ol>" the depth goes 1, 2 and deepest stays 2 after the end tags bring the
        // depth back down. Siblings do not add up, and an element that never occurs gives 0.
        if (reader.isStartElement() && reader.name() == element)
            deepest = std::max(deepest, ++depth);
        else if (reader.isEndElement() && reader.name() == element)
            --depth;
    }
    // Malformed XML gives -1, so it cannot pass for a document without the element.
    return reader.hasError() ? -1 : deepest;
}

QString fromUstring(const poppler::ustring &text)
{
    // The byte array is not null-terminated, so its size has to be passed along.
    const poppler::byte_array utf8 = text.to_utf8();
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

} // namespace

// Each test builds a file from the same guide and reads it back with independent code: libzip and
// QXmlStreamReader for the EPUB, poppler for the PDF. The expected titles and counts come from
// m_guide itself, so the guide can grow without changes here, within the minimums that guide()
// checks.
class DemoLibraryFilesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    DemoGuide m_guide = DemoGuide::bundled();

    // Writes the bytes into the temporary directory and returns the path, or an empty string when
    // opening or writing fails. The QFile is closed on return, so its buffer is flushed before a
    // reader opens the path. A second call with the same name replaces the file.
    QString saved(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return file.fileName();
    }

private slots:
    void guide()
    {
        QCOMPARE(m_guide.title, QStringLiteral("Welcome to Korvel"));
        QVERIFY(!m_guide.author.isEmpty() && !m_guide.publisher.isEmpty());
        QVERIFY(m_guide.chapters.size() >= 4);
        const auto withSections = std::count_if(m_guide.chapters.begin(), m_guide.chapters.end(),
                                                [](const DemoGuide::Chapter &c) { return !c.sections.isEmpty(); });
        // The outline checks below need chapters with sections: without one, the EPUB's lists
        // would be one level deep, not the 2 that epubLayout() expects.
        QVERIFY(withSections >= 4);
        QVERIFY(!DemoGuide::narration().isEmpty());
    }

    void epubLayout()
    {
        const QByteArray cover = DemoArt::cover(QStringLiteral("Demo"), QStringLiteral("Us"), DemoArt::CoverStyle::Book);
        const QByteArray book = DemoEpub::make(m_guide, cover);
        // OCF: "mimetype" is the first local header, stored, with no extra field, so its
        // content sits at byte 38.
        QCOMPARE(book.mid(0, 4), QByteArray("PK\x03\x04"));
        // Bytes 8 and 9 of a local header are the compression method, where 0 means stored.
        QCOMPARE(book.mid(8, 2), QByteArray(2, '\0'));
        // Bytes 28 and 29 are the length of the extra field. The fixed header takes 30 bytes and
        // the name "mimetype" 8, so only a length of 0 puts the content at 38.
        QCOMPARE(book.mid(28, 2), QByteArray(2, '\0'));
        QCOMPARE(book.mid(30, 8), QByteArray("mimetype"));
        QCOMPARE(book.mid(38, 20), QByteArray("application/epub+zip"));
        QCOMPARE(DemoEpub::make(m_guide, cover), book); // the same bytes every time

        const auto entries = unzip(saved(QStringLiteral("demo.epub"), book));
        QVERIFY(entries.contains(QStringLiteral("META-INF/container.xml")));
        QCOMPARE(entries.value(QStringLiteral("OEBPS/images/cover.png")), cover);
        // The anchors and the digits keep other XHTML entries, such as nav.xhtml, out of the
        // count.
        const auto chapters = entries.keys().filter(QRegularExpression(QStringLiteral("^OEBPS/chapter-\\d+\\.xhtml$")));
        QCOMPARE(chapters.size(), m_guide.chapters.size());
        for (const QString &name : entries.keys()) {
            if (name.endsWith(QLatin1String(".xhtml")) || name.endsWith(QLatin1String(".opf")) ||
                name.endsWith(QLatin1String(".ncx")))
                QVERIFY2(wellFormed(entries.value(name)), qPrintable(name + " is not well-formed"));
        }
        // One level of lists for the chapters and one for their sections; the NCX has to show the
        // same two levels with nested navPoint elements.
        QCOMPARE(nesting(entries.value(QStringLiteral("OEBPS/nav.xhtml")), QLatin1String("ol")), 2);
        QCOMPARE(nesting(entries.value(QStringLiteral("OEBPS/toc.ncx")), QLatin1String("navPoint")), 2);
        for (const auto &figure : {QStringLiteral("library"), QStringLiteral("highlight")})
            QVERIFY(entries.value(QStringLiteral("OEBPS/images/%1.png").arg(figure)).startsWith("\x89PNG"));

        // The application's own reader has to find the same values, and the cover has to come back
        // byte for byte, not re-encoded.
        const BookMetadata metadata = BookMetadataReader::read(BookKind::Epub, saved(QStringLiteral("demo.epub"), book),
                                                               QStringLiteral("demo.epub"));
        QCOMPARE(metadata.title, m_guide.title);
        QCOMPARE(metadata.author, m_guide.author);
        QCOMPARE(metadata.publisher, m_guide.publisher);
        QCOMPARE(metadata.cover, cover);
    }

    void pdfStructure()
    {
        const QByteArray document = DemoPdf::make(m_guide);
        // Every cross-reference entry points at its object.
        const auto startxref = QRegularExpression(QStringLiteral("startxref\\n(\\d+)\\n%%EOF\\n$")).match(QString::fromLatin1(document));
        QVERIFY(startxref.hasMatch());
        const qsizetype xref = startxref.captured(1).toLongLong();
        QVERIFY(document.mid(xref).startsWith("xref\n0 "));
        const QList<QByteArray> lines = document.mid(xref).split('\n');
        // The second line of the table reads "0 N", where N counts object 0 as well. With "0 12"
        // the loop below visits objects 1 to 11.
        const int count = lines.at(1).split(' ').at(1).toInt();
        QVERIFY(count > 10);
        // Object 0 is the head of the free list, and the space after "f" belongs to the entry.
        QCOMPARE(lines.at(2), QByteArray("0000000000 65535 f "));
        for (int object = 1; object < count; ++object) {
            const QByteArray entry = lines.at(2 + object);
            // 10 offset digits, a space, 5 generation digits, a space, the letter and a space make
            // 19; split() removed the newline. Readers compute an entry's place from the fixed
            // width, so a missing space would shift those after it.
            QCOMPARE(entry.size(), 19); // 20 bytes with the line end
            const qsizetype offset = entry.left(10).toLongLong();
            QVERIFY2(document.mid(offset).startsWith(QByteArray::number(object) + " 0 obj\n"), entry.constData());
        }

        // Poppler works on the given bytes without copying them, so `document` has to outlive
        // `pdf`.
        std::unique_ptr<poppler::document> pdf(poppler::document::load_from_raw_data(document.constData(), int(document.size())));
        QVERIFY(pdf);
        QVERIFY(pdf->pages() >= 4);
        QCOMPARE(fromUstring(pdf->get_title()), m_guide.title);
        QCOMPARE(fromUstring(pdf->get_author()), m_guide.author);
        std::unique_ptr<poppler::toc> toc(pdf->create_toc());
        // create_toc() gives null for a PDF without an outline, so this comes before root() is
        // used.
        QVERIFY(toc);
        const auto chapters = toc->root()->children();
        QCOMPARE(int(chapters.size()), m_guide.chapters.size());
        for (int c = 0; c < m_guide.chapters.size(); ++c) {
            QCOMPARE(fromUstring(chapters.at(size_t(c))->title()), m_guide.chapters.at(c).title);
            const auto sections = chapters.at(size_t(c))->children();
            // The equal counts make the at() calls of the inner loop valid; QCOMPARE leaves the
            // test when they differ.
            QCOMPARE(int(sections.size()), m_guide.chapters.at(c).sections.size());
            for (int s = 0; s < m_guide.chapters.at(c).sections.size(); ++s)
                QCOMPARE(fromUstring(sections.at(size_t(s))->title()), m_guide.chapters.at(c).sections.at(s).title);
        }
        QCOMPARE(DemoPdf::make(m_guide), document);
    }

    void speechTimings()
    {
        const QString text = QStringLiteral("Hello, world. This is Korvel,\nreading aloud.\n\nA second paragraph.");
        const DemoAudio::Speech speech = DemoAudio::speak(text);
        QVERIFY2(speech.error.isEmpty(), qPrintable(speech.error));
        QVERIFY(speech.sampleRate > 0);
        QStringList words;
        for (const auto &word : speech.words)
            words.append(word.text);
        // Each word keeps its punctuation and, apart from the first, one leading space, so joining
        // them gives running text. Line breaks and the blank line between paragraphs become that
        // single space too.
        QCOMPARE(words, (QStringList{"Hello,", " world.", " This", " is", " Korvel,", " reading", " aloud.", " A",
                                     " second", " paragraph."}));
        // Widened to 64 bits before the multiplication, which could overflow an int for long
        // speech. For example, 44100 samples at 22050 per second give 2000 ms.
        const qint64 duration = qint64(speech.samples.size()) * 1000 / speech.sampleRate;
        for (qsizetype i = 0; i < speech.words.size(); ++i) {
            const auto &word = speech.words.at(i);
            QVERIFY2(word.startMillis < word.endMillis, qPrintable(word.text));
            QVERIFY(word.endMillis <= duration);
            // Words may touch but not overlap: one may start in the very millisecond in which the
            // previous one ends.
            if (i > 0)
                QVERIFY2(speech.words.at(i - 1).endMillis <= word.startMillis, qPrintable(word.text));
        }
        // The paragraph pause lies between "aloud." and "A".
        QVERIFY(speech.words.at(7).startMillis - speech.words.at(6).endMillis >= 500);
    }

    void transcriptLines()
    {
        // Milliseconds become seconds without trailing zeros: 1500 is written as 1.5 and 13000 as
        // 13. The second text holds a comma and is written unquoted, so whoever reads a line may
        // split it only at the first two commas. The last line has no newline.
        const QList<DemoAudio::TimedWord> words{{0, 451, QStringLiteral("Welcome")},
                                                {1500, 1900, QStringLiteral(" Hello, world")},
                                                {12340, 13000, QStringLiteral(" end.")}};
        QCOMPARE(DemoAudio::transcript(words),
                 QByteArray("0,0.451,Welcome\n1.5,1.9, Hello, world\n12.34,13, end."));
    }
};

// Runs under a QCoreApplication, so the code under test has no QGuiApplication here. The moc
// include after it is needed because the class with Q_OBJECT is declared in this .cpp file.
QTEST_GUILESS_MAIN(DemoLibraryFilesTest)
#include "tst_demo_library_files.moc"
