// --seed-demo: the demo account's library holds the generated EPUB, PDF and audiobook with
// the titles, authors and covers read from the files, every file downloads with the
// account's signed GET, the audiobook's transcript reads line by line, seeding again changes
// nothing, and an item the user deleted is not made again.
#include "demo_library.h"
#include "library_test_client.h"
#include "local_deployment.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <taglib/mpegfile.h>

#include <cmath>

// Starts one korvel-local process on a temporary data directory that outlives it, so that slots
// can stop the server and start it again on the same data. The account comes from
// demo-account.json in that directory, and the checks then list, download and delete through the
// test clients as that user. The slots share the server, the clients and the signed-in session,
// and run in the order they are declared. The deletion has to stay last, because it leaves two
// items where the earlier slots expect three.
class LibraryDemoTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The clients below are built from this object, so it is declared before them and destroyed
    // after them; the directory above goes last of all.
    std::unique_ptr<LocalDeployment> m_local;
    std::unique_ptr<CognitoTestClient> m_cognito;
    std::unique_ptr<LibraryTestClient> m_api;
    // Filled by signInDemo(). The sub is what the expected object keys are built from, and the
    // credentials sign the downloads.
    LibraryUser m_demo;

    // Keyed by file name, so the order of the listing does not matter when two results are
    // compared. Two items with one file name would fold into a single entry.
    QMap<QString, QJsonObject> items()
    {
        QMap<QString, QJsonObject> out;
        for (const QJsonValue &item : m_api->listBooks(m_demo.token()).data("listBooks")["items"].toArray())
            out.insert(item["fileName"].toString(), item.toObject());
        return out;
    }

    // Needed after every start, since a restarted server listens on new ports and clients built
    // earlier would still point at the old ones. Any failed step returns false and leaves m_demo
    // partly filled, which is why callers wrap it in QVERIFY.
    bool signInDemo()
    {
        m_cognito = std::make_unique<CognitoTestClient>(*m_local);
        m_api = std::make_unique<LibraryTestClient>(*m_local, *m_cognito);
        QFile file(m_dir.filePath(QStringLiteral("demo-account.json")));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QJsonObject account = QJsonDocument::fromJson(file.readAll()).object();
        if (!m_cognito->signIn(account["email"].toString(), account["password"].toString(), &m_demo.tokens).ok())
            return false;
        m_demo.sub = jwtClaims(m_demo.tokens.idToken).value("sub").toString();
        const auto credentials = m_api->credentials(m_demo.tokens.idToken);
        if (credentials)
            m_demo.credentials = *credentials;
        return credentials.has_value();
    }

private slots:
    void initTestCase()
    {
        m_local = std::make_unique<LocalDeployment>(QStringList{"--seed-demo", "demo@korvel.local"}, m_dir.path());
        QVERIFY2(m_local->start(), qPrintable(m_local->errorString()));
        QVERIFY(signInDemo());
    }

    void demoItems_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("publisher");
        QTest::addColumn<QByteArray>("magic");
        QTest::addColumn<bool>("transcript");
        // An EPUB is a ZIP archive, so it opens with the ZIP local file header signature.
        QTest::newRow("EPUB") << DemoLibrary::kEpubFileName << "EPUB" << "Welcome to Korvel" << "Korvel Press"
                              << QByteArray("PK\x03\x04") << false;
        // A publisher that is missing or null also reads as an empty string, so this row accepts
        // either.
        QTest::newRow("PDF") << DemoLibrary::kPdfFileName << "PDF" << "Korvel at a Glance" << "" << QByteArray("%PDF-")
                             << false;
        QTest::newRow("audiobook") << DemoLibrary::kAudiobookFileName << "MP3" << "Welcome to Korvel, Read Aloud"
                                   << "Korvel Audio" << QByteArray("ID3") << true;
    }

    void demoItems()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, magic);
        QFETCH(bool, transcript);
        const auto all = items();
        // Checked again for each row, so a surplus item fails even though no row names it.
        QCOMPARE(all.size(), 3);
        // A missing file name yields an empty object, and the type comparison below then fails.
        const QJsonObject item = all.value(fileName);
        QTEST(item["type"].toString(), "type");
        QTEST(item["title"].toString(), "title");
        QTEST(item["publisher"].toString(), "publisher");
        QCOMPARE(item["author"].toString(), QStringLiteral("The Korvel Team"));
        const QString bookKey = item["bookFile"]["key"].toString();
        QCOMPARE(bookKey, LibraryTestClient::keyFor(m_demo.sub, fileName));
        // The cover key keeps the whole file name and adds .png: a book key ending in /Guide.epub
        // gives covers/Guide.epub.png under the same user.
        QCOMPARE(item["coverFile"]["key"].toString(),
                 QStringLiteral("v1/%1/covers/%2.png").arg(m_demo.sub, bookKey.section(u'/', -1)));
        // A null transcriptFile reads as an empty key, which is what the EPUB and PDF rows expect.
        QCOMPARE(item["transcriptFile"]["key"].toString(), transcript ? bookKey + ".transcript" : QString());
        QByteArray bytes;
        QCOMPARE(m_api->download(m_demo.credentials, bookKey, &bytes), 200);
        QVERIFY(bytes.startsWith(magic));
        QCOMPARE(m_api->download(m_demo.credentials, item["coverFile"]["key"].toString(), &bytes), 200);
        QVERIFY(bytes.startsWith("\x89PNG"));
    }

    void transcriptFollowsTheNarration()
    {
        const QJsonObject audiobook = items().value(DemoLibrary::kAudiobookFileName);
        QByteArray transcript;
        QByteArray audio;
        QCOMPARE(m_api->download(m_demo.credentials, audiobook["transcriptFile"]["key"].toString(), &transcript), 200);
        QCOMPARE(m_api->download(m_demo.credentials, audiobook["bookFile"]["key"].toString(), &audio), 200);

        // Read as the app reads it: lines, two numbers of seconds, then the word verbatim.
        const QStringList lines = QString::fromUtf8(transcript).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
        QVERIFY(lines.size() > 100);
        QString text;
        // Starts below zero so that the first word may begin at 0 ms.
        qint64 previousStart = -1;
        qint64 lastEnd = 0;
        for (const QString &line : lines) {
            const QStringList pieces = line.split(u',');
            // Empty lines are kept by the split, so a line break at the end of the transcript
            // would fail here.
            QVERIFY2(pieces.size() >= 3, qPrintable(line));
            bool startOk = false, endOk = false;
            // Seconds become whole milliseconds by truncation: 1.2345 gives 1234.
            const qint64 start = qint64(std::trunc(pieces.at(0).toDouble(&startOk) * 1000));
            const qint64 end = qint64(std::trunc(pieces.at(1).toDouble(&endOk) * 1000));
            // Starts must rise strictly, but a word may end after the next one has begun.
            QVERIFY2(startOk && endOk && start < end && start > previousStart, qPrintable(line));
            // Puts back commas that belong to the word: "0.5,0.9, well," splits into four pieces,
            // and the last two rejoin as " well,".
            const QString word = pieces.mid(2).join(u',');
            QVERIFY2(!word.trimmed().isEmpty() && (text.isEmpty() || word.startsWith(u' ')), qPrintable(line));
            text += word;
            previousStart = start;
            lastEnd = end;
        }
        QStringList paragraphs;
        // simplified() turns the line wraps inside a paragraph into single spaces, matching words
        // that each bring their own leading space.
        for (const QString &paragraph : DemoGuide::narration().split(QStringLiteral("\n\n"), Qt::SkipEmptyParts))
            paragraphs.append(paragraph.simplified());
        QCOMPARE(text, paragraphs.join(u' '));

        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("demo.mp3")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(audio) == audio.size());
        // TagLib opens the file by name through its own handle, so the buffered bytes must be on
        // disk first.
        file.close();
        TagLib::MPEG::File mp3(QFile::encodeName(file.fileName()).constData());
        QVERIFY(mp3.audioProperties());
        const int length = mp3.audioProperties()->lengthInMilliseconds();
        QVERIFY2(length >= 30000 && length <= 150000, qPrintable(QString::number(length)));
        // The last word may run at most 100 ms past the measured length of the audio.
        QVERIFY(lastEnd <= length + 100);
    }

    // Adds up the downloaded sizes of books and transcripts. Covers are left out of the sum, so
    // the server's figure must leave them out too.
    void storageUsed()
    {
        qint64 total = 0;
        for (const QJsonObject &item : items()) {
            for (const char *file : {"bookFile", "transcriptFile"}) {
                QByteArray bytes;
                // The field has to be present as JSON null to be skipped; an absent one is
                // undefined, not null, and would be downloaded with an empty key.
                if (!item[QLatin1String(file)].isNull()) {
                    QCOMPARE(m_api->download(m_demo.credentials, item[QLatin1String(file)]["key"].toString(), &bytes), 200);
                    total += bytes.size();
                }
            }
        }
        QCOMPARE(m_api->storageUsed(m_demo), total);
    }

    void seedingAgainChangesNothing()
    {
        const auto before = items();
        QVERIFY(m_local->stop());
        QVERIFY2(m_local->start(), qPrintable(m_local->errorString()));
        QVERIFY(signInDemo());
        // Compares whole JSON objects, so any listed field that differs after the restart fails,
        // not just the set of names.
        QCOMPARE(items(), before);
        QVERIFY(!m_local->consoleOutput().contains(QLatin1String("demo library:")));
    }

    // --seed-demo makes each item once: one the user deleted stays deleted.
    void deletedItemStaysDeleted()
    {
        QVERIFY(m_api->deleteBook(m_demo.token(), DemoLibrary::kEpubFileName).ok());
        QVERIFY(m_local->stop());
        QVERIFY2(m_local->start(), qPrintable(m_local->errorString()));
        QVERIFY(signInDemo());
        const auto after = items();
        QVERIFY(!after.contains(DemoLibrary::kEpubFileName));
        QCOMPARE(after.size(), 2);
    }

    void cleanupTestCase()
    {
        if (m_local)
            QVERIFY(m_local->stop());
    }
};

QTEST_GUILESS_MAIN(LibraryDemoTest)
#include "tst_library_demo.moc"
