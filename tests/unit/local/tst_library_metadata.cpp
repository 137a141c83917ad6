// What korvel-local reads from an uploaded EPUB, PDF, MP3 or MP4 file, and that a damaged file
// is refused with MetadataError, never a crash.
#include "demo_library_epub.h"
#include "library_fixtures.h"
#include "metadata_reader.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace LibraryFixtures;

// The file tests are tables: a _data slot fills the columns of addColumns() with a fixture and
// what should be read from it, and check() does the work for each row. The helpers stay outside
// the private slots section, since QtTest would otherwise run them as tests.
class LibraryMetadataTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Returns the path, or an empty string when the file cannot be written. Each call replaces the
    // file of that name, so a short damaged copy keeps no tail of a longer one written before it.
    QString saved(const QString &fileName, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(fileName);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

    // The order here is the order in which the rows stream their values. Rows with readable false
    // still have to fill the last four columns, though check() ignores them.
    void addColumns()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("publisher");
        QTest::addColumn<QString>("coverType"); // empty: no cover
    }

    void check()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        const auto kind = BookMetadataReader::kindOfFileName(fileName);
        // The kind is an optional that is dereferenced below, so a row whose name has an unknown
        // extension has to stop here.
        QVERIFY(kind);
        const QString path = saved(fileName, bytes);
        QVERIFY(!path.isEmpty());
        if (!readable) {
            // Only MetadataError counts as a refusal; a different exception, or none, fails the
            // row.
            QVERIFY_THROWS_EXCEPTION(MetadataError, BookMetadataReader::read(*kind, path, fileName));
            return;
        }
        // The file name is passed besides the path because it stands in for a missing title: "My
        // Book.epub" without metadata gives "My Book", and a missing author gives "Unknown".
        const BookMetadata metadata = BookMetadataReader::read(*kind, path, fileName);
        QTEST(metadata.title, "title");
        QTEST(metadata.author, "author");
        QTEST(metadata.publisher, "publisher");
        QTEST(metadata.coverType, "coverType");
        // Cover bytes and cover type come together or not at all, so a type without an image fails
        // even when the type is the expected one.
        QCOMPARE(metadata.cover.isEmpty(), metadata.coverType.isEmpty());
    }

private slots:
    void kinds_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("kind"); // empty: refused
        QTest::newRow("epub") << "Book.epub" << "EPUB";
        QTest::newRow("upper case") << "BOOK.EPUB" << "EPUB";
        QTest::newRow("pdf") << "Paper.pdf" << "PDF";
        QTest::newRow("mp3") << "Talk.mp3" << "MP3";
        QTest::newRow("m4a") << "Talk.m4a" << "MP4";
        QTest::newRow("m4b") << "Long Talk.M4B" << "MP4";
        QTest::newRow("other") << "notes.txt" << "";
        // Only the last extension counts, so this is a zip file and not an EPUB.
        QTest::newRow("extension inside") << "book.epub.zip" << "";
        // The name equals a known extension, but without a dot it has none.
        QTest::newRow("no extension") << "epub" << "";
    }

    void kinds()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, kind);
        const auto found = BookMetadataReader::kindOfFileName(fileName);
        // A refused name becomes an empty string, to match the empty kind in the table.
        QCOMPARE(found ? BookMetadataReader::kindName(*found) : QString(), kind);
    }

    void epubFiles_data()
    {
        addColumns();
        const QString a = QStringLiteral("A Title"), b = QStringLiteral("An Author"), c = QStringLiteral("A Press");
        QTest::newRow("EPUB 3 cover-image") << "b.epub" << epub(a, b, c, png()) << true << a << b << c << "image/png";
        QTest::newRow("EPUB 2 meta cover") << "b.epub" << epub(a, b, c, jpeg(), EpubCover::MetaElement) << true << a << b
                                           << c << "image/jpeg";
        // The fixture has to escape the markup characters and the reader has to turn them back
        // into the plain text.
        QTest::newRow("markup in the text") << "b.epub" << epub("Tom & Jerry <2>", b, "") << true << "Tom & Jerry <2>" << b
                                            << "" << "";
        QTest::newRow("nothing given") << "My Book.epub" << epub("", "", "") << true << "My Book" << "Unknown" << ""
                                       << "";
        // Ends inside the open manifest, so each user appends its items and the closing tags of
        // manifest and package. Of the two creators, only "First" is expected as the author.
        const QByteArray opfHead = "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
                                   "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>T</dc:title>"
                                   "<dc:creator>First</dc:creator><dc:creator>Second</dc:creator></metadata><manifest>";
        // The href is resolved from OEBPS/: the first "../" reaches the root of the archive and
        // the second leaves it. A secret.png does lie at the root, so a reader that merely stopped
        // there would find an image. The cover is dropped, but title and author are still read.
        QTest::newRow("cover outside the archive")
            << "b.epub"
            << epubWithPackage(opfHead + "<item id=\"c\" href=\"../../secret.png\" media-type=\"image/png\" "
                                         "properties=\"cover-image\"/></manifest></package>",
                               {{QStringLiteral("secret.png"), png()}})
            << true << "T" << "First" << "" << "";
        // The manifest declares image/png, but the declared type alone must not make a cover. As
        // above, the rest of the book stays readable.
        QTest::newRow("cover that is no image")
            << "b.epub"
            << epubWithPackage(opfHead + "<item id=\"c\" href=\"text.xhtml\" media-type=\"image/png\" "
                                         "properties=\"cover-image\"/></manifest></package>")
            << true << "T" << "First" << "" << "";
        const QByteArray good = epub(a, b, c, png());
        QTest::newRow("not a zip") << "b.epub" << QByteArray(4000, 'x') << false << "" << "" << "" << "";
        QTest::newRow("empty file") << "b.epub" << QByteArray() << false << "" << "" << "" << "";
        // A ZIP keeps its central directory at the end, so the first half of the file has lost the
        // index of its entries.
        QTest::newRow("truncated") << "b.epub" << good.left(good.size() / 2) << false << "" << "" << "" << "";
        // The two archives below are valid ZIP files that lack one step of the way to the package:
        // the first has no container.xml, the second has one that names a missing nowhere.opf.
        const DemoEpub::Entry mimetype{QStringLiteral("mimetype"), "application/epub+zip"};
        QTest::newRow("no container") << "b.epub" << DemoEpub::archive({mimetype}) << false << "" << "" << "" << "";
        const DemoEpub::Entry lost{QStringLiteral("META-INF/container.xml"),
                                   "<container><rootfiles><rootfile full-path=\"nowhere.opf\"/></rootfiles></container>"};
        QTest::newRow("package missing") << "b.epub" << DemoEpub::archive({mimetype, lost}) << false << "" << "" << ""
                                         << "";
        QTest::newRow("package not XML") << "b.epub" << epubWithPackage("<<<not xml") << false << "" << "" << ""
                                         << "";
    }

    void epubFiles() { check(); }

    void pdfFiles_data()
    {
        addColumns();
        // pdf() is given no cover, yet a readable PDF is expected to have a PNG one. The publisher
        // stays empty in both readable rows.
        QTest::newRow("title and author") << "p.pdf" << pdf("A Report", "A Writer") << true << "A Report" << "A Writer"
                                          << "" << "image/png";
        QTest::newRow("no information") << "Annual Report.pdf" << pdf("", "") << true << "Annual Report" << "Unknown"
                                        << "" << "image/png";
        QTest::newRow("not a PDF") << "p.pdf" << QByteArray(4000, 'x') << false << "" << "" << "" << "";
        // The right signature is not enough: nothing follows it that could be opened as a
        // document.
        QTest::newRow("header only") << "p.pdf" << QByteArray("%PDF-1.4\n") << false << "" << "" << "" << "";
        QTest::newRow("empty file") << "p.pdf" << QByteArray() << false << "" << "" << "" << "";
    }

    void pdfFiles() { check(); }

    void audioFiles_data()
    {
        addColumns();
        // The third text goes into the album of the audio file and is expected back as the
        // publisher.
        const QString t = QStringLiteral("A Talk"), a = QStringLiteral("A Speaker"), p = QStringLiteral("A Label");
        QTest::newRow("mp3, PNG cover") << "t.mp3" << mp3(t, a, p, png()) << true << t << a << p << "image/png";
        QTest::newRow("mp3, JPEG cover") << "t.mp3" << mp3(t, a, p, jpeg()) << true << t << a << p << "image/jpeg";
        // With empty tags the file is still readable, because it has audio frames; title and
        // author fall back as they do for books.
        QTest::newRow("mp3, no tags") << "Morning Talk.mp3" << mp3("", "", "") << true << "Morning Talk" << "Unknown"
                                      << "" << "";
        QTest::newRow("m4a, cover") << "t.m4a" << m4a(t, a, p, jpeg()) << true << t << a << p << "image/jpeg";
        QTest::newRow("m4b, no cover") << "t.m4b" << m4a(t, a, "") << true << t << a << "" << "";
        // Without a single MPEG frame the file is refused, although its extension is a known one.
        QTest::newRow("mp3 without audio frames") << "t.mp3" << QByteArray(5000, 'x') << false << "" << "" << "" << "";
        QTest::newRow("empty mp3") << "t.mp3" << QByteArray() << false << "" << "" << "" << "";
        QTest::newRow("text as m4a") << "t.m4a" << QByteArray("just some text") << false << "" << "" << "" << "";
    }

    void audioFiles() { check(); }

    // Damaged copies of good files: each is read or refused with MetadataError.
    void damagedFiles_data()
    {
        // There is no column for the outcome, since damage may hit a part that does not matter and
        // leave the file readable.
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("epub") << "f.epub" << epub("T", "A", "P", png());
        QTest::newRow("pdf") << "f.pdf" << pdf("T", "A");
        QTest::newRow("mp3") << "f.mp3" << mp3("T", "A", "P", png());
        QTest::newRow("m4a") << "f.m4a" << m4a("T", "A", "P", png());
    }

    void damagedFiles()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        const auto kind = BookMetadataReader::kindOfFileName(fileName);
        // The fixed seed gives the same damage on each run, so a failing round can be repeated.
        QRandomGenerator random(20240305);
        int refused = 0;
        for (int round = 0; round < 120; ++round) {
            QByteArray damaged = bytes;
            // Rounds 0, 4, 8 and so on cut the file short, 30 of the 120; the other 90 overwrite
            // single bytes.
            if (round % 4 == 0) {
                // bounded(n) gives 0 to n - 1, so at least one byte is lost and the copy can even
                // be empty.
                damaged.truncate(random.bounded(qsizetype(damaged.size())));
            } else {
                // Overwrites 1 to 16 bytes. Positions may repeat and a new value may equal the old
                // one, so fewer bytes can really change.
                for (int flips = 1 + random.bounded(16); flips > 0; --flips)
                    damaged[random.bounded(qsizetype(damaged.size()))] = char(random.bounded(256));
            }
            const QString path = saved(fileName, damaged);
            // Only MetadataError is caught. Another exception leaves the slot and fails the test,
            // and a crash ends the run.
            try {
                const BookMetadata metadata = BookMetadataReader::read(*kind, path, fileName);
                // A damaged file that is still accepted has to keep the promise of the fallbacks:
                // title and author are not empty.
                QVERIFY(!metadata.title.isEmpty());
                QVERIFY(!metadata.author.isEmpty());
            } catch (const MetadataError &) {
                ++refused;
            }
        }
        // The count is only logged, as the test sets no share of copies that has to be refused.
        qInfo("%d of 120 damaged copies refused", refused);
    }

};

// Runs under a QCoreApplication, so reading metadata and covers has to work without a
// QGuiApplication.
QTEST_GUILESS_MAIN(LibraryMetadataTest)
#include "tst_library_metadata.moc"
