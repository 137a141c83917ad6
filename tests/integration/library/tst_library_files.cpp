// Item files from korvel-local's bucket through BookService: downloaded once with the app's
// own signature, then read from disk without any request; signed sources for streaming;
// the bucket's refusals passed on; nothing signed once signed out.
#include "counting_file_service.h"
#include "library_fixture.h"
#include "library_fixtures.h"

#include "core/http_client.h"
#include "service/book_service.h"
#include "service/cache/s3_cache_manager.h"
#include "service/user_service.h"
#include "utils/s3.h"

#include "sync_wait.h"
#include <QFile>
#include <QTest>

namespace {
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString failureOf(QCoro::Task<QString> task)
{
    try {
        syncWait(std::move(task));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("no failure");
}
} // namespace

class TestLibraryFiles : public QObject
{
    Q_OBJECT

    LibraryFixture m_fixture;
    QByteArray m_epub = LibraryFixtures::epub("Files", "An Author", "A Publisher", LibraryFixtures::jpeg());
    Book m_book;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.local.errorString()));
        QVERIFY(m_fixture.signUpAndLogin("files@example.com"));
        m_book = m_fixture.addBook("My Files (1).epub", m_epub, "application/epub+zip");
        QVERIFY(m_book.coverFileKey);
    }

    void downloadedOnceThenReadFromDisk()
    {
        QCOMPARE(m_book.bookFileKey, QStringLiteral("v1/%1/My_Files_(1).epub").arg(m_fixture.userId()));
        const QString path = syncWait(m_fixture.books->getFile(m_book.bookFileKey));
        QCOMPARE(contentOf(path), m_epub);
        QCOMPARE(m_fixture.downloads->calls(), 1);

        QCOMPARE(syncWait(m_fixture.books->getFile(m_book.bookFileKey)), path);
        QCOMPARE(m_fixture.downloads->calls(), 1);

        // A second object needs the credentials again.
        const QString cover = syncWait(m_fixture.books->getFile(*m_book.coverFileKey));
        QVERIFY(contentOf(cover).startsWith("\xFF\xD8"));
        QCOMPARE(m_fixture.downloads->calls(), 2);
    }

    void streamedSourceHeadersOpenTheObject()
    {
        const auto headers = syncWait(m_fixture.books->downloadFileHeaders(m_book.bookFileKey));
        QVERIFY(headers);
        QNetworkRequest request{QUrl(S3Utils::downloadUrl(m_fixture.deployment.bucketUrl, m_book.bookFileKey))};
        for (const auto &[name, value] : *headers)
            request.setRawHeader(name.toUtf8(), value.toUtf8());
        request.setRawHeader("Range", "bytes=0-99");
        const HttpResponse response = syncWait(m_fixture.http->get(request));
        QCOMPARE(response.status, 206);
        QCOMPARE(response.body, m_epub.left(100));
    }

    void bucketRefusalsFailGetFile_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("error");
        QTest::newRow("no such object") << "v1/%1/missing.epub" << "HTTP 404 NoSuchKey: The specified key does not exist.";
        QTest::newRow("another user's prefix") << "v1/someone-else/book.epub" << "HTTP 403 AccessDenied: Access Denied";
    }
    void bucketRefusalsFailGetFile()
    {
        QFETCH(QString, key);
        if (key.contains(QLatin1String("%1")))
            key = key.arg(m_fixture.userId());
        QTEST(failureOf(m_fixture.books->getFile(key)), "error");
        QVERIFY(!m_fixture.cache->cachedFile(key));
    }

    void nothingIsSignedOnceSignedOut()
    {
        const QString cached = syncWait(m_fixture.books->getFile(m_book.bookFileKey));
        const int calls = m_fixture.downloads->calls();
        syncWait(m_fixture.users->signOut());
        QVERIFY(!syncWait(m_fixture.books->downloadFileHeaders(m_book.bookFileKey)));
        m_fixture.cache->removeFile(*m_book.coverFileKey);
        QCOMPARE(failureOf(m_fixture.books->getFile(*m_book.coverFileKey)), QStringLiteral("Failed to generate s3 headers"));
        QCOMPARE(syncWait(m_fixture.books->getFile(m_book.bookFileKey)), cached);
        QCOMPARE(m_fixture.downloads->calls(), calls + 1); // the refused attempt; the cached copy asked nothing
    }
};

QTEST_GUILESS_MAIN(TestLibraryFiles)
#include "tst_library_files.moc"
