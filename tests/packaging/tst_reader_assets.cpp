// Where the app looks for its reader pages: "assets" beside the executable in the build
// tree (and on Windows), share/korvel/assets of an installed tree, whichever has them.
#include "screens/read/reader_pages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Checks the choice of folder row by row over small trees made in a temporary root, then the page
// paths as plain text: /x/assets is never created here.
class TestReaderAssets : public QObject
{
    Q_OBJECT

private slots:
    void assetsFolder_data()
    {
        QTest::addColumn<QStringList>("pages");  // files made under the temporary root
        QTest::addColumn<QString>("expected");   // the folder chosen for root/bin/korvel
        QTest::newRow("build tree: pages beside the executable")
            << QStringList{"bin/assets/epub-reader/index.html", "bin/assets/pdf-reader/index.html"} << "bin/assets";
        QTest::newRow("installed: pages in share/korvel")
            << QStringList{"share/korvel/assets/epub-reader/index.html", "share/korvel/assets/pdf-reader/index.html"}
            << "share/korvel/assets";
        // A path ending in a slash becomes an empty folder. It must not win just by existing:
        // without a page in it, the choice moves on to share/korvel/assets.
        QTest::newRow("installed with an empty assets folder beside")
            << QStringList{"bin/assets/", "share/korvel/assets/pdf-reader/index.html"} << "share/korvel/assets";
        QTest::newRow("both: the one beside wins")
            << QStringList{"bin/assets/epub-reader/index.html", "share/korvel/assets/epub-reader/index.html"}
            << "bin/assets";
        QTest::newRow("neither: beside, so that the missing page names it")
            << QStringList{"bin/", "share/korvel/other/index.html"} << "bin/assets";
    }
    void assetsFolder()
    {
        QFETCH(QStringList, pages);
        QFETCH(QString, expected);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // The row with pages only in share/korvel makes no bin of its own, yet bin is the starting
        // point of the lookup.
        QVERIFY(QDir(root.path()).mkpath("bin"));
        for (const QString &page : pages) {
            const QString path = root.filePath(page);
            // Opening a file for writing does not create its folders, so a page gets its parent
            // made first, while "bin/assets/" is itself the folder to make.
            QVERIFY(QDir().mkpath(page.endsWith('/') ? path : QFileInfo(path).path()));
            if (!page.endsWith('/')) {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
        }
        const QString bin = root.filePath("bin");
        // cleanPath folds any ".." steps in the answer, so it can be compared with the row's plain
        // path.
        QCOMPARE(QDir::cleanPath(ReaderPages::assetsDirectory(bin)), root.filePath(expected));
    }

    void pagesUnderAGivenFolder()
    {
        QCOMPARE(ReaderPages::pagePath(ReaderPages::Kind::Book, "/x/assets"), QStringLiteral("/x/assets/epub-reader/index.html"));
        QCOMPARE(ReaderPages::pagePath(ReaderPages::Kind::Document, "/x/assets"), QStringLiteral("/x/assets/pdf-reader/index.html"));
    }
};

QTEST_GUILESS_MAIN(TestReaderAssets)
#include "tst_reader_assets.moc"
