// Item files from korvel-local's bucket through BookService: downloaded once with the app's
// own signature, then read from disk without any request; signed sources for streaming;
// the bucket's refusals passed on; an audiobook's transcript state read by a signed HEAD
// while korvel-local makes it, never cached as a file; nothing signed once signed out.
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
// A file that cannot be opened gives an empty array, just as an empty file does, so compare the
// result with content known not to be empty.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the task to its end and turns a thrown std::exception into its text, so that refusals can
// be compared as plain strings. A task that succeeds gives "no failure", which then shows up as
// the actual value in the failed comparison. An exception of another type passes through.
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

// Lets the nested enum be a column type in addColumn and QFETCH. The macro has to stand outside
// the anonymous namespace and before the first use of the type as a metatype.
Q_DECLARE_METATYPE(TranscriptStatus::State)

class TestLibraryFiles : public QObject
{
    Q_OBJECT

    LibraryFixture m_fixture;
    // Kept as a member because the bytes uploaded in initTestCase are later compared with the
    // downloaded file.
    QByteArray m_epub = LibraryFixtures::epub("Files", "An Author", "A Publisher", LibraryFixtures::jpeg());
    Book m_book;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_fixture.start(), qPrintable(m_fixture.local.errorString()));
        QVERIFY(m_fixture.signUpAndLogin("files@example.com"));
        m_book = m_fixture.addBook("My Files (1).epub", m_epub, "application/epub+zip");
        // Later tests dereference this optional without asking, so a book without a cover has to
        // stop the run here.
        QVERIFY(m_book.coverFileKey);
    }

    // The call counts here are absolute, so this slot must run before the others that fetch files.
    // Qt Test runs slots in the order of their declaration.
    void downloadedOnceThenReadFromDisk()
    {
        // Spaces in the file name become underscores in the key while the parentheses stay: "My
        // Files (1).epub" ends up as "My_Files_(1).epub" under the user's own prefix.
        QCOMPARE(m_book.bookFileKey, QStringLiteral("v1/%1/My_Files_(1).epub").arg(m_fixture.userId()));
        const QString path = syncWait(m_fixture.books->getFile(m_book.bookFileKey));
        QCOMPARE(contentOf(path), m_epub);
        QCOMPARE(m_fixture.downloads->calls(), 1);

        // The same path with the count still at 1 shows that the second read came from the cache.
        QCOMPARE(syncWait(m_fixture.books->getFile(m_book.bookFileKey)), path);
        QCOMPARE(m_fixture.downloads->calls(), 1);

        // A second object needs the credentials again.
        const QString cover = syncWait(m_fixture.books->getFile(*m_book.coverFileKey));
        // FF D8 are the two bytes every JPEG starts with.
        QVERIFY(contentOf(cover).startsWith("\xFF\xD8"));
        QCOMPARE(m_fixture.downloads->calls(), 2);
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
        // Only the first row has a placeholder. Calling arg() on a string without one makes Qt
        // print a warning, so the other key is left as it is.
        if (key.contains(QLatin1String("%1")))
            key = key.arg(m_fixture.userId());
        QTEST(failureOf(m_fixture.books->getFile(key)), "error");
        // The body of a refusal must not stay behind under the key, or the next getFile would take
        // it for the book.
        QVERIFY(!m_fixture.cache->cachedFile(key));
    }

    // The states korvel-local's job goes through, as the app's signed HEAD reads them: on
    // its way (never a refusal), then failed or there. Only a transcript that is there is
    // ever a file in the cache.
    void transcriptStateWhileItIsMade_data()
    {
        using State = TranscriptStatus::State;
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("epubLanguage"); // the book uploaded first; none when empty
        QTest::addColumn<QByteArray>("ownTranscript"); // uploaded at the key before the audio
        QTest::addColumn<State>("state");
        QTest::addColumn<QStringList>("codes"); // what the failure may say
        QTest::addColumn<QString>("language");
        QTest::newRow("silence") << "Silence" << QByteArray() << QByteArray() << State::Failed
                                 << QStringList{"no-speech", "unreadable-audio"} << "";
        QTest::newRow("a book in French") << "Livre" << QByteArray("fr") << QByteArray() << State::Failed
                                          << QStringList{"unsupported-language"} << "fr";
        // The list holds one empty string rather than nothing: contains() then accepts an empty
        // error code, where an empty list would accept none.
        QTest::newRow("its own transcript") << "Own" << QByteArray() << QByteArray("0.5,0.9,Hello\n1.0,1.4, world")
                                            << State::Ready << QStringList{""} << "";
    }
    void transcriptStateWhileItIsMade()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, epubLanguage);
        QFETCH(QByteArray, ownTranscript);
        QFETCH(TranscriptStatus::State, state);
        QFETCH(QStringList, codes);
        // The transcript is named after the whole audio file name, so "Livre.mp3" goes with
        // "Livre.mp3.transcript".
        const QString key = LibraryClient::keyFor(m_fixture.userId(), name + QStringLiteral(".mp3.transcript"));
        if (!epubLanguage.isEmpty()) {
            const QByteArray opf = "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
                                   "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Livre</dc:title>"
                                   "<dc:language>" + epubLanguage + "</dc:language></metadata><manifest><item id=\"t\" "
                                   "href=\"t.xhtml\" media-type=\"application/xhtml+xml\"/></manifest><spine>"
                                   "<itemref idref=\"t\"/></spine></package>";
            m_fixture.addBook(name + QStringLiteral(".epub"),
                              LibraryFixtures::epubWithPackage(opf, {{QStringLiteral("OEBPS/t.xhtml"),
                                  "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>Il pleut.</p></body></html>"}}),
                              QStringLiteral("application/epub+zip"));
        }
        if (!ownTranscript.isEmpty())
            m_fixture.uploadObject(key, ownTranscript, QStringLiteral("text/plain"));
        // The audio goes up last, so that the book or the ready transcript is already in place
        // when it arrives.
        m_fixture.addBook(name + QStringLiteral(".mp3"), LibraryFixtures::mp3(name, "A Reader", "An Album"),
                          QStringLiteral("audio/mpeg"));

        TranscriptStatus status;
        QList<TranscriptStatus::State> seen;
        // Asks again about every 200 ms while the state is Pending and stops at the first other
        // state. After 60 seconds without one, qWaitFor returns false and the test fails. The
        // status lives outside the lambda so that the last answer can be checked below.
        QVERIFY(QTest::qWaitFor([&] {
            status = syncWait(m_fixture.books->transcriptStatus(key));
            seen.append(status.state);
            if (status.state == TranscriptStatus::State::Pending)
                QTest::qWait(200);
            return status.state != TranscriptStatus::State::Pending;
        }, 60000));
        // A transcript that could not be made is still a successful status request: the reason is
        // in errorCode, and error has to stay empty.
        QVERIFY2(status.error.isEmpty(), qPrintable(status.error));
        QTEST(status.state, "state");
        QVERIFY2(codes.contains(status.errorCode), qPrintable(status.errorCode));
        QTEST(status.language, "language");
        QCOMPARE(status.source, QString()); // nothing made: its own, or none
        // Only the last answer may differ from Pending: Pending, Pending, Failed gives 2 == 3 - 1.
        QCOMPARE(seen.count(TranscriptStatus::State::Pending), seen.size() - 1);

        if (state == TranscriptStatus::State::Ready) {
            // The uploaded bytes come back unchanged, so the later audio did not replace them.
            QCOMPARE(contentOf(syncWait(m_fixture.books->getFile(key))), ownTranscript);
        } else {
            QVERIFY(failureOf(m_fixture.books->getFile(key)).startsWith(QLatin1String("HTTP 404 NoSuchKey: The transcript could not be made")));
            QVERIFY(!m_fixture.cache->cachedFile(key));
        }
    }

    // Has to stay the last slot, since it signs the user out and does not sign in again.
    void nothingIsSignedOnceSignedOut()
    {
        // Makes sure the book is on disk even when this slot is run alone. The count is taken
        // afterwards, so this fetch does not matter to it.
        const QString cached = syncWait(m_fixture.books->getFile(m_book.bookFileKey));
        const int calls = m_fixture.downloads->calls();
        syncWait(m_fixture.users->signOut());
        // An earlier test may have cached the cover; without its file, getFile has to try a
        // download.
        m_fixture.cache->removeFile(*m_book.coverFileKey);
        QCOMPARE(failureOf(m_fixture.books->getFile(*m_book.coverFileKey)), QString::fromUtf8(NotOnThisComputer().what()));
        QCOMPARE(syncWait(m_fixture.books->getFile(m_book.bookFileKey)), cached);
        QCOMPARE(m_fixture.downloads->calls(), calls + 1); // the refused attempt; the cached copy asked nothing
    }
};

QTEST_GUILESS_MAIN(TestLibraryFiles)
#include "tst_library_files.moc"
