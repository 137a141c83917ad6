// CreateBook and DeleteBook through real HTTP: objects uploaded to the bucket with the
// user's identity-pool credentials, metadata read from them, covers and transcripts as
// objects of their own, and custom:storage_used_bytes following what the user keeps.
#include "library_fixtures.h"
#include "library_test_client.h"
#include "local_deployment.h"

#include <QtTest>

using namespace LibraryFixtures;

// The slots run in order of declaration on one deployment, so alice's library grows from one to
// the next. Each slot therefore uses file names of its own and measures storage as a difference
// from a value read beforehand. Bob only serves to own an object that is not alice's.
class LibraryBooksTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalDeployment> m_local;
    std::unique_ptr<CognitoTestClient> m_cognito;
    std::unique_ptr<LibraryTestClient> m_api;
    LibraryUser m_alice;
    LibraryUser m_bob;

    // The item as ListBooks answers it; undefined when it is not listed.
    QJsonValue listed(const LibraryUser &user, const QString &fileName)
    {
        for (const QJsonValue &item : m_api->listBooks(user.token()).data("listBooks")["items"].toArray()) {
            if (item["fileName"].toString() == fileName)
                return item;
        }
        // Indexing Undefined gives Undefined again, so a book missing from the list makes the
        // caller's comparison fail, not crash.
        return QJsonValue::Undefined;
    }

    // Builds keys for alice only; refusals() writes bob's key out by hand.
    QString key(const QString &fileName) const { return LibraryTestClient::keyFor(m_alice.sub, fileName); }

private slots:
    void initTestCase()
    {
        m_local = std::make_unique<LocalDeployment>();
        QVERIFY2(m_local->start(), qPrintable(m_local->errorString()));
        m_cognito = std::make_unique<CognitoTestClient>(*m_local);
        m_api = std::make_unique<LibraryTestClient>(*m_local, *m_cognito);
        const auto alice = m_api->newUser(QStringLiteral("alice@example.com"));
        const auto bob = m_api->newUser(QStringLiteral("bob@example.com"));
        QVERIFY(alice && bob);
        m_alice = *alice;
        m_bob = *bob;
    }

    // A file without metadata takes its title from the file name and "Unknown" as author:
    // Bare.epub becomes "Bare", with no publisher and no cover. For audio, the third tag ends up
    // as publisher, as "An Album" does for Song.m4a.
    void eachType_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("publisher"); // empty: null
        QTest::addColumn<QString>("cover");     // extension of the cover key; empty: no cover
        QTest::newRow("EPUB") << "My Book.epub" << epub("A Book", "Ann Author", "Small Press", png())
                              << "application/epub+zip" << "EPUB" << "A Book" << "Ann Author" << "Small Press" << "png";
        QTest::newRow("EPUB without metadata") << "Bare.epub" << epub("", "", "") << "application/epub+zip" << "EPUB"
                                               << "Bare" << "Unknown" << "" << "";
        // No image is passed to pdf(), unlike the other rows with a cover, and yet a png cover is
        // expected.
        QTest::newRow("PDF") << "Report.pdf" << pdf("Annual Report", "Finance Team") << "application/pdf" << "PDF"
                             << "Annual Report" << "Finance Team" << "" << "png";
        // The extension of the cover follows the image format: jpeg() gives jpg here, png() gives
        // png in the M4A row.
        QTest::newRow("MP3") << "Talk.mp3" << mp3("A Talk", "A Speaker", "Talks", jpeg()) << "audio/mpeg" << "MP3"
                             << "A Talk" << "A Speaker" << "Talks" << "jpg";
        QTest::newRow("M4A") << "Song.m4a" << m4a("A Song", "A Singer", "An Album", png()) << "audio/mp4" << "MP4"
                             << "A Song" << "A Singer" << "An Album" << "png";
        QTest::newRow("M4B") << "Long Listen.m4b" << m4a("", "", "") << "audio/mp4" << "MP4" << "Long Listen"
                             << "Unknown" << "" << "";
    }

    // Registers one file and follows it through the answer, the cover object in the bucket, the
    // listing and the storage count.
    void eachType()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, contentType);
        QFETCH(QString, cover);
        // storageUsed() gives -1 while the attribute is absent, as it may be before the first
        // book. Without max(), a first book of 5000 bytes would be expected to bring the total to
        // 4999.
        const qint64 before = std::max<qint64>(0, m_api->storageUsed(m_alice));
        const GraphqlReply reply = m_api->addBook(m_alice, fileName, bytes, contentType);
        QVERIFY2(reply.ok(), qPrintable(reply.describe()));
        const QJsonObject book = reply.data("createBook").toObject();
        QCOMPARE(book["fileName"].toString(), fileName);
        QTEST(book["type"].toString(), "type");
        QTEST(book["title"].toString(), "title");
        QTEST(book["author"].toString(), "author");
        // toString() turns a null publisher into an empty string, which matches the empty column.
        QTEST(book["publisher"].toString(), "publisher");
        QCOMPARE(book["bookFile"]["key"].toString(), key(fileName));
        QVERIFY(book["bookmark"].isNull());
        QVERIFY(!book.contains("transcriptFile")); // not asked for by CreateBook
        if (cover.isEmpty()) {
            QVERIFY(book["coverFile"].isNull());
        } else {
            const QString coverKey = book["coverFile"]["key"].toString();
            // The cover keeps the last segment of the book's key and adds the image extension. A
            // key that ends in /X, with a PNG cover, gives v1/, alice's sub and then
            // /covers/X.png.
            QCOMPARE(coverKey, QStringLiteral("v1/%1/covers/%2.%3").arg(m_alice.sub, key(fileName).section(u'/', -1), cover));
            QByteArray image;
            QCOMPARE(m_api->download(m_alice.credentials, coverKey, &image), 200);
            // The opening bytes of a PNG or a JPEG file. Either is accepted for any row, as the
            // extension was compared above.
            QVERIFY(image.startsWith("\x89PNG") || image.startsWith("\xff\xd8\xff"));
        }
        QCOMPARE(listed(m_alice, fileName)["bookFile"]["key"].toString(), key(fileName));
        // Only the uploaded bytes count; the cover is stored as an object as well but adds
        // nothing.
        QCOMPARE(m_api->storageUsed(m_alice), before + bytes.size());
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("upload"); // empty: nothing uploaded
        QTest::addColumn<QString>("key");       // "<alice>/" and "<bob>/" stand for the users' prefixes
        QTest::addColumn<QString>("bucket");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("errorType");
        const QString bucket = QStringLiteral("korvel-library"), region = QStringLiteral("eu-west-2");
        // Nothing is uploaded as alice, because refusals() stores this object with bob's
        // credentials. It does exist, so ownership is what the request fails on.
        QTest::newRow("another user's object") << "Theirs.epub" << QByteArray() << "<bob>/Theirs.epub" << bucket << region
                                               << "Unauthorized";
        QTest::newRow("outside any prefix") << "x.epub" << QByteArray() << "x.epub" << bucket << region << "Unauthorized";
        QTest::newRow("no such object") << "Gone.epub" << QByteArray() << "<alice>/Gone.epub" << bucket << region
                                        << "NotFound";
        QTest::newRow("unsupported type") << "Notes.txt" << QByteArray("plain notes") << "<alice>/Notes.txt" << bucket
                                          << region << "UnsupportedFileType";
        QTest::newRow("corrupt EPUB") << "Bad.epub" << QByteArray(3000, 'x') << "<alice>/Bad.epub" << bucket << region
                                      << "InvalidFile";
        // Has the header and the end marker of a PDF with nothing in between, so looking at the
        // first bytes alone would not be enough to refuse it.
        QTest::newRow("corrupt PDF") << "Bad.pdf" << QByteArray("%PDF-1.4\n%%EOF\n") << "<alice>/Bad.pdf" << bucket
                                     << region << "InvalidFile";
        QTest::newRow("corrupt MP3") << "Bad.mp3" << QByteArray(3000, 'x') << "<alice>/Bad.mp3" << bucket << region
                                     << "InvalidFile";
        // The book is valid and is uploaded under alice's prefix, so in this row and the next only
        // the bucket or region named in the request is wrong.
        QTest::newRow("other bucket") << "Ok.epub" << epub("T", "A", "") << "<alice>/Ok.epub" << "other-bucket" << region
                                      << "BadRequest";
        QTest::newRow("other region") << "Ok.epub" << epub("T", "A", "") << "<alice>/Ok.epub" << bucket << "us-east-1"
                                      << "BadRequest";
    }

    // A refused CreateBook must leave no trace: the field is null, the book is not listed and the
    // storage count is unchanged.
    void refusals()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, upload);
        QFETCH(QString, key);
        QFETCH(QString, bucket);
        QFETCH(QString, region);
        QFETCH(QString, errorType);
        // Turns a placeholder into the user's real prefix: v1/, the sub and a slash. The key
        // x.epub has no placeholder, so it stays outside both prefixes.
        key.replace(QStringLiteral("<alice>/"), QStringLiteral("v1/%1/").arg(m_alice.sub));
        key.replace(QStringLiteral("<bob>/"), QStringLiteral("v1/%1/").arg(m_bob.sub));
        if (key.contains(m_bob.sub))
            QCOMPARE(m_api->upload(m_bob.credentials, key, epub("Bob's", "Bob", ""), "application/epub+zip"), 204);
        // The same generic content type for each row, so it gives no hint about the format of the
        // file.
        if (!upload.isEmpty())
            QCOMPARE(m_api->upload(m_alice.credentials, key, upload, "binary/octet-stream"), 204);
        // Compared for equality only, so the -1 of an absent attribute needs no special treatment
        // here.
        const qint64 before = m_api->storageUsed(m_alice);
        const GraphqlReply reply = m_api->createBook(m_alice.token(), fileName, key, bucket, region);
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.data("createBook").isNull());
        QCOMPARE(reply.errorType(), errorType);
        QCOMPARE(reply.errors().first()["path"].toArray(), QJsonArray{"createBook"});
        QCOMPARE(reply.errors().first()["locations"][0]["line"].toInt(), 2);
        QVERIFY(listed(m_alice, fileName).isUndefined());
        QCOMPARE(m_api->storageUsed(m_alice), before);
    }

    void transcriptOfAnAudiobook()
    {
        const QString fileName = QStringLiteral("Lecture.mp3");
        const QByteArray audio = mp3("Lecture", "Lecturer", "");
        const QByteArray transcript = "0,0.5,Hello\n0.5,1.2, world.";
        // The transcript is stored before the book is registered, and nothing passed to addBook()
        // mentions it. It is recognised by its name alone: the book's key with .transcript
        // appended.
        QCOMPARE(m_api->upload(m_alice.credentials, key(fileName) + ".transcript", transcript, "text/plain"), 204);
        const qint64 before = m_api->storageUsed(m_alice);
        QVERIFY(m_api->addBook(m_alice, fileName, audio, "audio/mpeg").ok());
        QCOMPARE(listed(m_alice, fileName)["transcriptFile"]["key"].toString(), key(fileName) + ".transcript");
        // A transcript counts towards storage, unlike a cover.
        QCOMPARE(m_api->storageUsed(m_alice), before + audio.size() + transcript.size());
        // An EPUB takes no transcript even when an object of that name exists.
        QCOMPARE(m_api->upload(m_alice.credentials, key("Text.epub") + ".transcript", transcript, "text/plain"), 204);
        QVERIFY(m_api->addBook(m_alice, "Text.epub", epub("T", "A", ""), "application/epub+zip").ok());
        QVERIFY(listed(m_alice, "Text.epub")["transcriptFile"].isNull());
    }

    // Adding a book under a file name already in use replaces it. The bookmark stays with the
    // name, while title and cover come from the new file; the second edition has no image, so the
    // cover disappears.
    void replacingKeepsTheBookmark()
    {
        const QString fileName = QStringLiteral("Revised.epub");
        const QByteArray first = epub("First Edition", "A", "", png());
        QVERIFY(m_api->addBook(m_alice, fileName, first, "application/epub+zip").ok());
        // Noted now, because the listing no longer names the old cover once the book is replaced.
        const QString coverKey = listed(m_alice, fileName)["coverFile"]["key"].toString();
        QVERIFY(m_api->createBookmark(m_alice.token(), fileName, "CFI", "epubcfi(/6/4!/2)").ok());
        const qint64 before = m_api->storageUsed(m_alice);
        const QByteArray second = epub("Second Edition", "A", "");
        const GraphqlReply replaced = m_api->addBook(m_alice, fileName, second, "application/epub+zip");
        QVERIFY2(replaced.ok(), qPrintable(replaced.describe()));
        QCOMPARE(replaced.data("createBook")["title"].toString(), QStringLiteral("Second Edition"));
        QCOMPARE(replaced.data("createBook")["bookmark"]["position"].toString(), QStringLiteral("epubcfi(/6/4!/2)"));
        QVERIFY(replaced.data("createBook")["coverFile"].isNull());
        QCOMPARE(m_api->download(m_alice.credentials, coverKey), 404); // the old cover is gone
        // The old size goes and the new one comes: with 9000 bytes used, replacing 3000 by 2000
        // leaves 8000.
        QCOMPARE(m_api->storageUsed(m_alice), before - first.size() + second.size());
    }

    // Deletes a book that has a cover, a transcript, a bookmark and a highlight. Kept.epub and its
    // highlight are there to show that nothing else goes with it.
    void deleteBook()
    {
        const QString fileName = QStringLiteral("Doomed Talk.mp3");
        const QByteArray audio = mp3("Doomed", "Speaker", "", png());
        const QByteArray transcript = "0,1, Doomed";
        const qint64 before = m_api->storageUsed(m_alice);
        QCOMPARE(m_api->upload(m_alice.credentials, key(fileName) + ".transcript", transcript, "text/plain"), 204);
        QVERIFY(m_api->addBook(m_alice, fileName, audio, "audio/mpeg").ok());
        QVERIFY(m_api->addBook(m_alice, "Kept.epub", epub("Kept", "A", ""), "application/epub+zip").ok());
        const qint64 withBoth = m_api->storageUsed(m_alice);
        const QJsonValue book = listed(m_alice, fileName);
        // Read while the book is still listed, since the keys are needed after the delete to check
        // that each object is gone.
        const QStringList keys{book["bookFile"]["key"].toString(), book["coverFile"]["key"].toString(),
                               book["transcriptFile"]["key"].toString()};
        QVERIFY(m_api->createBookmark(m_alice.token(), fileName, "DURATION_MILLIS", "1200").ok());
        const QString doomed = m_api->createHighlight(m_alice.token(), fileName, "DURATION_MILLIS", "(0,1000)", "Doomed")
                                   .data("createHighlight")["highlightId"].toString();
        const QString kept = m_api->createHighlight(m_alice.token(), "Kept.epub", "CFI", "epubcfi(/6/2)", "Kept")
                                 .data("createHighlight")["highlightId"].toString();
        QVERIFY(!doomed.isEmpty() && !kept.isEmpty());

        const GraphqlReply reply = m_api->deleteBook(m_alice.token(), fileName);
        QVERIFY2(reply.ok(), qPrintable(reply.describe()));
        QCOMPARE(reply.data("deleteBook").toObject(), (QJsonObject{{"fileName", fileName}}));
        QVERIFY(listed(m_alice, fileName).isUndefined());
        QVERIFY(listed(m_alice, "Kept.epub").isObject());
        QStringList highlightIds;
        for (const QJsonValue &h : m_api->listHighlights(m_alice.token()).data("listHighlights")["items"].toArray())
            highlightIds.append(h["highlightId"].toString());
        QVERIFY(!highlightIds.contains(doomed));
        QVERIFY(highlightIds.contains(kept));
        for (const QString &objectKey : keys)
            QCOMPARE(m_api->download(m_alice.credentials, objectKey), 404);
        // The cover was never counted, so only the audio and the transcript are subtracted.
        QCOMPARE(m_api->storageUsed(m_alice), withBoth - audio.size() - transcript.size());
        // Still above the starting value, because Kept.epub remains.
        QVERIFY(m_api->storageUsed(m_alice) > before);

        QCOMPARE(m_api->deleteBook(m_alice.token(), fileName).errorType(), QStringLiteral("NotFound"));
        // Uploaded again under the same name, it comes back without the old bookmark.
        QVERIFY(m_api->addBook(m_alice, fileName, audio, "audio/mpeg").ok());
        QVERIFY(listed(m_alice, fileName)["bookmark"].isNull());
    }

    // Stopping is checked as well, so a deployment that fails to shut down fails the run.
    void cleanupTestCase()
    {
        if (m_local)
            QVERIFY(m_local->stop());
    }
};

QTEST_GUILESS_MAIN(LibraryBooksTest)
#include "tst_library_books.moc"
