// Read-along transcripts made by korvel-local. Audiobooks are spoken here by espeak-ng from
// a known text (as the demo audiobook is), encoded to MP3 and uploaded with the app's
// signed POST form, with or without the book's EPUB, and registered with CreateBook. The
// transcript key is read as the app reads it: a signed GET, 404 NoSuchKey with
// x-amz-meta-korvel-transcript-state while the job runs or after it failed, and the file
// with x-amz-meta-korvel-transcript-source once it is there.
#include "demo_library_audio.h"
#include "library_fixtures.h"
#include "library_test_client.h"
#include "local_deployment.h"
#include "transcript_object.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace LibraryFixtures;

namespace {

const QString kPassage = QStringLiteral(
    "The old lighthouse stood at the edge of the cliff, and every night its keeper climbed the narrow stairs to "
    "light the lamp.\n\n"
    "Ships passed far below in the dark water. The sailors looked up at the steady beam and knew that they were "
    "close to home.");
constexpr qint64 kToleranceMillis = 150;

QByteArray xhtmlOf(const QString &text)
{
    QString body;
    for (const QString &paragraph : text.split(QStringLiteral("\n\n")))
        body += QStringLiteral("<p>%1</p>").arg(paragraph.toHtmlEscaped());
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">"
                          "<head><title>Not read aloud</title><style>p { margin: 0 }</style></head>"
                          "<body>%1</body></html>")
        .arg(body)
        .toUtf8();
}

// An EPUB 3 whose one spine document holds the text; language empty: no dc:language.
QByteArray bookOf(const QString &text, const QString &language)
{
    const QString opf = QStringLiteral(
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>The Lighthouse</dc:title>%1</metadata>"
        "<manifest><item id=\"passage\" href=\"passage.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
        "<spine><itemref idref=\"passage\"/></spine></package>")
                            .arg(language.isEmpty() ? QString() : QStringLiteral("<dc:language>%1</dc:language>").arg(language));
    return epubWithPackage(opf.toUtf8(), {{QStringLiteral("OEBPS/passage.xhtml"), xhtmlOf(text)}});
}

struct SpokenBook
{
    QByteArray mp3;
    QList<TranscriptLine> words; // espeak-ng's own word times
};

const SpokenBook &spokenPassage()
{
    static const SpokenBook book = [] {
        const DemoAudio::Audiobook made = DemoAudio::make(kPassage, QStringLiteral("The Lighthouse"),
                                                          QStringLiteral("A Reader"), QString(), png());
        return SpokenBook{made.mp3, parseTranscript(made.transcript).value_or(QList<TranscriptLine>())};
    }();
    return book;
}

} // namespace

class ReadAlongTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalDeployment> m_local;
    std::unique_ptr<CognitoTestClient> m_cognito;
    std::unique_ptr<LibraryTestClient> m_api;
    LibraryUser m_alice;

    QString key(const QString &fileName) const { return LibraryTestClient::keyFor(m_alice.sub, fileName); }
    QString transcriptKey(const QString &fileName) const { return key(fileName) + QStringLiteral(".transcript"); }

    TranscriptObject fetch(const QString &fileName, const QByteArray &method = "GET")
    {
        return TranscriptObject::fetch(m_api->bucketUrl(), m_alice.credentials, transcriptKey(fileName), method);
    }

    // Polls until the transcript is there (from `source`, when given) or its job failed.
    TranscriptObject waitFor(const QString &fileName, const QString &source = {}, int seconds = 90)
    {
        QElapsedTimer timer;
        timer.start();
        TranscriptObject object;
        do {
            object = fetch(fileName);
            if ((object.status == 200 && (source.isEmpty() || object.source() == source)) ||
                object.state() == QLatin1String("failed"))
                return object;
            QTest::qWait(200);
        } while (timer.elapsed() < seconds * 1000);
        return object;
    }

    bool add(const QString &fileName, const QByteArray &bytes)
    {
        const QString type = fileName.endsWith(QLatin1String(".epub")) ? QStringLiteral("application/epub+zip")
                                                                        : QStringLiteral("audio/mpeg");
        const GraphqlReply reply = m_api->addBook(m_alice, fileName, bytes, type);
        if (!reply.ok())
            qWarning() << reply.describe();
        return reply.ok();
    }

    QString listedTranscriptKey(const QString &fileName)
    {
        for (const QJsonValue &item : m_api->listBooks(m_alice.token()).data("listBooks")["items"].toArray()) {
            if (item["fileName"].toString() == fileName)
                return item["transcriptFile"]["key"].toString();
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(spokenPassage().words.size() > 40, "espeak-ng and lame must make the passage");
        m_local = std::make_unique<LocalDeployment>();
        QVERIFY2(m_local->start(), qPrintable(m_local->errorString()));
        m_cognito = std::make_unique<CognitoTestClient>(*m_local);
        m_api = std::make_unique<LibraryTestClient>(*m_local, *m_cognito);
        const auto alice = m_api->newUser(QStringLiteral("alice@example.com"));
        QVERIFY(alice);
        m_alice = *alice;
    }

    void alignsTheTextOfTheBook_data()
    {
        QTest::addColumn<bool>("textFirst");
        QTest::addColumn<QString>("language");
        QTest::newRow("EPUB uploaded before the audio") << true << "en-US";
        QTest::newRow("EPUB uploaded after the audio, no language given") << false << "";
    }

    // The transcript's words are the text's, each starting within 150 ms of the moment
    // espeak-ng began to say it, for at least 95 % of them.
    void alignsTheTextOfTheBook()
    {
        QFETCH(bool, textFirst);
        QFETCH(QString, language);
        const QString name = textFirst ? QStringLiteral("Lighthouse") : QStringLiteral("Lighthouse Later");
        const QString audio = name + QStringLiteral(".mp3");
        const QByteArray epub = bookOf(kPassage, language);
        if (textFirst)
            QVERIFY(add(name + QStringLiteral(".epub"), epub));
        QVERIFY(add(audio, spokenPassage().mp3));
        // Listed at once with its transcript key; the key answers "pending" until the job is done.
        QCOMPARE(listedTranscriptKey(audio), transcriptKey(audio));
        TranscriptObject first = fetch(audio, "HEAD");
        QVERIFY2(first.status == 404 || first.status == 200, qPrintable(QString::number(first.status)));
        if (first.status == 404)
            QCOMPARE(first.state(), QStringLiteral("pending"));

        if (!textFirst) {
            // Without its text, the audio is recognised: a transcript in the format, machine-made.
            const TranscriptObject recognised = waitFor(audio);
            QCOMPARE(recognised.status, 200);
            QCOMPARE(recognised.source(), QStringLiteral("recognition"));
            const auto lines = parseTranscript(recognised.body);
            QVERIFY(lines && !lines->isEmpty());
            for (qsizetype i = 0; i < lines->size(); ++i) {
                QVERIFY(lines->at(i).start <= lines->at(i).end);
                QVERIFY(i == 0 || lines->at(i - 1).start <= lines->at(i).start);
                QCOMPARE(lines->at(i).word.startsWith(u' '), i > 0);
            }
            QVERIFY(add(name + QStringLiteral(".epub"), epub));
        }

        const TranscriptObject aligned = waitFor(audio, QStringLiteral("alignment"));
        QCOMPARE(aligned.status, 200);
        QCOMPARE(aligned.source(), QStringLiteral("alignment"));
        const auto lines = parseTranscript(aligned.body);
        QVERIFY(lines);
        QString text;
        for (const TranscriptLine &line : *lines)
            text += line.word;
        QCOMPARE(text, kPassage.simplified());

        // espeak-ng says some word pairs as one ("the edge"): words are paired where their
        // text starts.
        QHash<qsizetype, double> spokenAt;
        qsizetype offset = 0;
        for (const TranscriptLine &word : spokenPassage().words) {
            spokenAt.insert(offset + (word.word.startsWith(u' ') ? 1 : 0), word.start);
            offset += word.word.size();
        }
        int close = 0, paired = 0;
        offset = 0;
        double previous = -1;
        for (const TranscriptLine &line : *lines) {
            QVERIFY(line.start >= previous && line.end >= line.start);
            previous = line.start;
            const auto spoken = spokenAt.find(offset + (line.word.startsWith(u' ') ? 1 : 0));
            offset += line.word.size();
            if (spoken == spokenAt.end())
                continue;
            ++paired;
            if (std::abs(qint64(line.start * 1000) - qint64(*spoken * 1000)) <= kToleranceMillis)
                ++close;
        }
        qInfo("%d of %d words within %lld ms of espeak-ng's word events (%lld words in all)", close, paired,
              qlonglong(kToleranceMillis), qlonglong(lines->size()));
        QVERIFY(paired >= spokenPassage().words.size() - 2);
        QVERIFY2(close * 100 >= 95 * paired, qPrintable(QStringLiteral("%1 of %2").arg(close).arg(paired)));
    }

    void failuresAreShown_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("epub"); // empty: none
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("language");
        QTest::newRow("language without a model") << "Le Phare" << bookOf(kPassage, QStringLiteral("fr-FR"))
                                                  << "unsupported-language" << "fr-FR";
        QTest::newRow("EPUB without text") << "Blank Pages" << bookOf(QString(), QStringLiteral("en"))
                                           << "unreadable-text" << "";
        QTest::newRow("no speech, no text") << "Silence" << QByteArray() << "no-speech" << "";
    }

    // A job that cannot make a transcript leaves none: the key answers 404 with the reason.
    void failuresAreShown()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, epub);
        QFETCH(QString, error);
        QFETCH(QString, language);
        const QString audio = name + QStringLiteral(".mp3");
        if (!epub.isEmpty())
            QVERIFY(add(name + QStringLiteral(".epub"), epub));
        QVERIFY(add(audio, epub.isEmpty() ? mp3(name, QStringLiteral("Nobody"), QString()) : spokenPassage().mp3));
        const TranscriptObject failed = waitFor(audio);
        QCOMPARE(failed.status, 404);
        QCOMPARE(failed.errorCode, QStringLiteral("NoSuchKey"));
        QCOMPARE(failed.state(), QStringLiteral("failed"));
        QCOMPARE(failed.meta.value(QStringLiteral("korvel-transcript-error")), error);
        QVERIFY2(failed.errorMessage.startsWith(QLatin1String("The transcript could not be made: ")),
                 qPrintable(failed.errorMessage));
        QCOMPARE(failed.meta.value(QStringLiteral("korvel-transcript-language")), language);
        if (!language.isEmpty())
            QVERIFY(failed.errorMessage.contains(language));
        // HEAD says the same in its headers.
        const TranscriptObject head = fetch(audio, "HEAD");
        QCOMPARE(head.status, 404);
        QCOMPARE(head.meta, failed.meta);
    }

    // A transcript uploaded with the audio is the item's own: no job replaces it.
    void uploadedTranscriptIsKept()
    {
        const QString audio = QStringLiteral("Narrated.mp3");
        const QByteArray own = "0,0.8,The\n0.8,2, lighthouse";
        QCOMPARE(m_api->upload(m_alice.credentials, transcriptKey(audio), own, "text/plain"), 204);
        QVERIFY(add(audio, spokenPassage().mp3));
        QVERIFY(add(QStringLiteral("Narrated.epub"), bookOf(kPassage, QStringLiteral("en"))));
        // A later item's job runs after any this one could have had.
        QVERIFY(add(QStringLiteral("Queue Marker.mp3"), mp3("Marker", "Nobody", "")));
        QCOMPARE(waitFor(QStringLiteral("Queue Marker.mp3")).state(), QStringLiteral("failed"));
        const TranscriptObject kept = fetch(audio);
        QCOMPARE(kept.status, 200);
        QCOMPARE(kept.body, own);
        QVERIFY(kept.meta.isEmpty());
    }

    // Audio uploaded again under the same name is transcribed again: the transcript made
    // from the old audio goes at once.
    void newAudioStartsAgain()
    {
        const QString audio = QStringLiteral("Replaced.mp3");
        QVERIFY(add(audio, spokenPassage().mp3));
        QCOMPARE(waitFor(audio).source(), QStringLiteral("recognition"));
        QVERIFY(add(audio, mp3("Replaced", "Nobody", "")));
        const TranscriptObject stale = fetch(audio, "HEAD");
        QCOMPARE(stale.status, 404);
        QVERIFY2(stale.state() == QLatin1String("pending") || stale.state() == QLatin1String("failed"),
                 qPrintable(stale.state()));
        const TranscriptObject again = waitFor(audio);
        QCOMPARE(again.state(), QStringLiteral("failed"));
        QCOMPARE(again.meta.value(QStringLiteral("korvel-transcript-error")), QStringLiteral("no-speech"));
    }

    // An item deleted while its job waits gets no transcript written after it is gone, and
    // its key says nothing of a job.
    void deletedItemGetsNoTranscript()
    {
        const QString doomed = QStringLiteral("Doomed.mp3");
        QVERIFY(add(doomed, spokenPassage().mp3));
        QVERIFY(m_api->deleteBook(m_alice.token(), doomed).ok());
        QVERIFY(add(QStringLiteral("After Doomed.mp3"), mp3("After", "Nobody", "")));
        QCOMPARE(waitFor(QStringLiteral("After Doomed.mp3")).state(), QStringLiteral("failed"));
        const TranscriptObject gone = fetch(doomed);
        QCOMPARE(gone.status, 404);
        QCOMPARE(gone.errorCode, QStringLiteral("NoSuchKey"));
        QVERIFY(gone.meta.isEmpty());
    }

    // Jobs live in the store: those running or waiting when the server is killed run after
    // the restart.
    void jobSurvivesARestart()
    {
        QTemporaryDir data;
        LocalDeployment local({}, data.path());
        QVERIFY2(local.start(), qPrintable(local.errorString()));
        CognitoTestClient cognito(local);
        LibraryTestClient api(local, cognito);
        const auto bob = api.newUser(QStringLiteral("bob@example.com"));
        QVERIFY(bob);
        // Recognition of the first keeps the worker busy while the second waits.
        QVERIFY(api.addBook(*bob, QStringLiteral("First.mp3"), spokenPassage().mp3, "audio/mpeg").ok());
        QVERIFY(api.addBook(*bob, QStringLiteral("Second.epub"), bookOf(kPassage, "en"), "application/epub+zip").ok());
        QVERIFY(api.addBook(*bob, QStringLiteral("Second.mp3"), spokenPassage().mp3, "audio/mpeg").ok());
        const QString second = LibraryTestClient::keyFor(bob->sub, QStringLiteral("Second.mp3.transcript"));
        QCOMPARE(TranscriptObject::fetch(api.bucketUrl(), bob->credentials, second, "HEAD").state(),
                 QStringLiteral("pending"));
        local.kill();

        QVERIFY2(local.start(), qPrintable(local.errorString()));
        CognitoTestClient cognitoAgain(local); // the ports are new
        LibraryTestClient again(local, cognitoAgain);
        const auto credentials = again.credentials(bob->tokens.idToken);
        QVERIFY(credentials);
        QElapsedTimer timer;
        timer.start();
        TranscriptObject object;
        while (timer.elapsed() < 90000) {
            object = TranscriptObject::fetch(again.bucketUrl(), *credentials, second);
            if (object.status == 200 || object.state() == QLatin1String("failed"))
                break;
            QTest::qWait(200);
        }
        QCOMPARE(object.status, 200);
        QCOMPARE(object.source(), QStringLiteral("alignment"));
        // The job that was running at the kill ran again too.
        const QString first = LibraryTestClient::keyFor(bob->sub, QStringLiteral("First.mp3.transcript"));
        const TranscriptObject recognised = TranscriptObject::fetch(again.bucketUrl(), *credentials, first);
        QCOMPARE(recognised.status, 200);
        QCOMPARE(recognised.source(), QStringLiteral("recognition"));
        QVERIFY(local.stop());
    }
};

QTEST_GUILESS_MAIN(ReadAlongTest)
#include "tst_readalong.moc"
