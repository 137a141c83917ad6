/*
 * Keeps a queue of transcripts to make in the database and works it off on one thread. itemSaved
 * has plan() write a job row for the audio and wakes the worker, which goes through claim, run and
 * then finish or fail. Every plan gets a new generation, and results are recorded only while the
 * row still carries the generation the job was claimed with, so a replaced or deleted item never
 * gets an old result. m_lock guards the wake-up flags, m_progressLock the progress that noteFor
 * shows to readers of a transcript not there yet.
 */
#include "transcript_jobs.h"

#include "audio_decoder.h"
#include "book_text.h"
#include "random_text.h"
#include "speech_aligner.h"
#include "store.h"
#include "transcript_words.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <cstdio>

#include <unistd.h>

namespace {

const QString kAlignment = QStringLiteral("alignment");
const QString kRecognition = QStringLiteral("recognition");
// plan() binds its values in this order, so a column added or moved here must be changed there
// too; Job::fromRow goes by name.
const QString kJobColumns = QStringLiteral(
    "owner, file_name, audio_key, audio_version, transcript_key, text_key, text_version, generation");

void logLine(const QString &line)
{
    std::fprintf(stderr, "korvel-local transcripts: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Removes just the last extension: "Emma.part1.mp3" gives "Emma.part1". Audio and EPUB belong
// together when these names are equal, so "Emma.mp3" pairs with "Emma.epub".
QString baseName(const QString &fileName)
{
    return fileName.contains(u'.') ? fileName.section(u'.', 0, -2) : fileName;
}

// An empty text is stored as NULL. Job::fromRow reads NULL back as empty, so plan() can compare
// stored and new keys directly.
QVariant nullable(const QString &text)
{
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

// An object of the bucket opened for reading as a path the decoders can open, valid while
// this lives (the content stays readable even if the object is replaced meanwhile).
struct OpenedObject
{
    // Owned by this object and closed with it. It must not be copied, as both copies would close
    // the same descriptor.
    int fd = -1;
    ~OpenedObject()
    {
        if (fd >= 0)
            ::close(fd);
    }
    QString path() const { return QStringLiteral("/proc/self/fd/%1").arg(fd); }
};

// A language tag as it may be shown: letters, digits and hyphens, at most 35 of them.
QString cleanLanguage(const QString &tag)
{
    // The result goes into an error message and a response header, so other characters are
    // dropped, not replaced: "pt_BR" becomes "ptBR".
    QString out = tag;
    out.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9-]")));
    return out.left(35);
}

} // namespace

// A copy of the row as it was when read. It does not follow later changes, which is why code that
// acts on it checks the generation in the database again. An empty textKey means there is no book,
// and the audio is recognised freely.
struct TranscriptJobs::Job
{
    QString owner;
    QString fileName;
    QString audioKey;
    QString audioVersion;
    QString transcriptKey;
    QString textKey;
    QString textVersion;
    QString generation;

    static Job fromRow(const QVariantMap &row)
    {
        const auto text = [&](const char *name) { return row.value(QLatin1String(name)).toString(); };
        return {text("owner"),    text("file_name"),   text("audio_key"),    text("audio_version"),
                text("transcript_key"), text("text_key"), text("text_version"), text("generation")};
    }
};

// Just prepares the table; nothing is worked on before start(). The primary key allows one job per
// item, so a new plan replaces the old one. The index serves lookups by transcript key, as in
// noteFor.
TranscriptJobs::TranscriptJobs(Store &store, ObjectStore &objects) : m_store(store), m_objects(objects)
{
    m_store.ensureSchema({
        QStringLiteral("CREATE TABLE IF NOT EXISTS transcript_jobs ("
                       " owner TEXT NOT NULL, file_name TEXT NOT NULL,"
                       " audio_key TEXT NOT NULL, audio_version TEXT NOT NULL, transcript_key TEXT NOT NULL,"
                       " text_key TEXT, text_version TEXT, generation TEXT NOT NULL, state TEXT NOT NULL,"
                       " error_code TEXT, error_message TEXT, language TEXT, updated_at INTEGER NOT NULL,"
                       " PRIMARY KEY (owner, file_name))"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS transcript_jobs_by_key ON transcript_jobs (transcript_key)"),
    });
}

TranscriptJobs::~TranscriptJobs()
{
    {
        // Set under the lock so that the worker cannot miss it between testing its condition and
        // going to sleep.
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    // Read without the lock by the progress callback and between jobs, so a long alignment ends
    // early too.
    m_stop = true;
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    // The callback holds this, so it has to be gone before the members are. It is removed after
    // the join, when the worker no longer runs.
    m_objects.setAbsentNotes({});
}

// Tells transcripts written by finish() from uploaded ones, which must not be overwritten or
// removed.
bool TranscriptJobs::isMade(const QMap<QString, QString> &metadata)
{
    return metadata.contains(QLatin1String(kSourceMetadata));
}

void TranscriptJobs::start()
{
    // A job still marked running was cut off when the process last ended. It keeps its generation
    // and starts again from the beginning.
    m_store.write([](SqlSession &s) {
        s.exec(QStringLiteral("UPDATE transcript_jobs SET state = 'queued' WHERE state = 'running'"));
    });
    m_objects.setAbsentNotes([this](const QString &key) { return noteFor(key); });
    // Set before the thread exists, so its first wait returns at once and jobs left in the table
    // are taken up without a new upload.
    m_queued = true;
    m_worker = std::thread([this] { work(); });
}

// Plans inside one write and removes outdated transcripts after it, then wakes the worker. The
// wake-up is harmless when nothing was planned: claim() finds no row and the worker waits again.
void TranscriptJobs::itemSaved(const QString &owner, const QString &fileName)
{
    const QList<Removal> removals = m_store.write([&](SqlSession &s) {
        QList<Removal> out;
        const auto item = s.row(QStringLiteral("SELECT type FROM library_books WHERE owner = ? AND file_name = ?"),
                                {owner, fileName});
        if (!item)
            return out;
        QStringList audioItems;
        // A book has no transcript of its own but changes how its audio is transcribed: saving
        // "Emma.epub" plans "Emma.mp3" and "Emma.mp4" anew.
        if (item->value(QStringLiteral("type")).toString() == QLatin1String("EPUB")) {
            for (const QVariantMap &row : s.rows(QStringLiteral("SELECT file_name FROM library_books WHERE owner = ?"
                                                                " AND type IN ('MP3', 'MP4') ORDER BY file_name"),
                                                 {owner})) {
                const QString audio = row.value(QStringLiteral("file_name")).toString();
                if (baseName(audio) == baseName(fileName))
                    audioItems.append(audio);
            }
        } else {
            // No type check is needed here, because plan() selects MP3 and MP4 items and ignores
            // the rest.
            audioItems.append(fileName);
        }
        for (const QString &audio : audioItems) {
            if (const auto removal = plan(s, owner, audio))
                out.append(*removal);
        }
        return out;
    });
    // A transcript made from audio that has since been replaced goes, unless a newer plan
    // came in between.
    for (const Removal &removal : removals) {
        // The version names the object that plan() saw, and the generation shows that its plan is
        // still the latest. If another save came in between, that save decides about the
        // transcript.
        m_objects.removeVersion(removal.key, removal.version, [&](SqlSession &s) {
            return s.row(QStringLiteral("SELECT 1 FROM transcript_jobs WHERE transcript_key = ? AND generation = ?"),
                         {removal.key, removal.generation})
                .has_value();
        });
    }
    {
        std::lock_guard lock(m_lock);
        m_queued = true;
    }
    m_wake.notify_all();
}

// Compares the item's present inputs with those of its last job and queues a new one if they
// differ. The return value is not the job but a transcript the caller has to remove, if there is
// one. It works in the caller's session, so reading and queueing belong to one write.
std::optional<TranscriptJobs::Removal> TranscriptJobs::plan(SqlSession &s, const QString &owner,
                                                            const QString &fileName)
{
    const auto item = s.row(QStringLiteral("SELECT book_key, transcript_key FROM library_books"
                                           " WHERE owner = ? AND file_name = ? AND type IN ('MP3', 'MP4')"),
                            {owner, fileName});
    // Without a transcript key there is no place to store a result.
    if (!item || item->value(QStringLiteral("transcript_key")).isNull())
        return std::nullopt;
    const QString audioKey = item->value(QStringLiteral("book_key")).toString();
    const QString transcriptKey = item->value(QStringLiteral("transcript_key")).toString();
    const auto audio = ObjectStore::storedIn(s, audioKey);
    // No job is made before the audio itself is stored; the item has to be planned again after
    // that.
    if (!audio)
        return std::nullopt;
    const auto transcript = ObjectStore::storedIn(s, transcriptKey);
    if (transcript && !isMade(transcript->metadata)) {
        // Uploaded with the audio: that one is the item's transcript.
        s.exec(QStringLiteral("DELETE FROM transcript_jobs WHERE owner = ? AND file_name = ?"), {owner, fileName});
        return std::nullopt;
    }
    QString textKey, textVersion;
    // Among several books with the same base name, the first by file name whose object is stored
    // is taken. One that is listed but not stored is passed over. Finding none leaves both text
    // values empty.
    for (const QVariantMap &row : s.rows(QStringLiteral("SELECT file_name, book_key FROM library_books"
                                                        " WHERE owner = ? AND type = 'EPUB' ORDER BY file_name"),
                                         {owner})) {
        if (baseName(row.value(QStringLiteral("file_name")).toString()) != baseName(fileName))
            continue;
        if (const auto text = ObjectStore::storedIn(s, row.value(QStringLiteral("book_key")).toString())) {
            textKey = row.value(QStringLiteral("book_key")).toString();
            textVersion = text->version;
            break;
        }
    }
    const auto job = s.row(QStringLiteral("SELECT ") + kJobColumns +
                               QStringLiteral(" FROM transcript_jobs WHERE owner = ? AND file_name = ?"),
                           {owner, fileName});
    const Job previous = job ? Job::fromRow(*job) : Job{};
    // The state is not looked at, so a finished or failed job also stays as it is: saving the same
    // files again does not repeat it, while a new version of the audio or the book does.
    if (job && previous.audioKey == audioKey && previous.audioVersion == audio->version &&
        previous.transcriptKey == transcriptKey && previous.textKey == textKey && previous.textVersion == textVersion)
        return std::nullopt; // planned before with the same inputs
    // Makes a job already running for this item outdated: isCurrent() turns false for it, and
    // finish() and fail() no longer match its row.
    const QString generation = RandomText::hex(8);
    // REPLACE drops the whole old row, so the error and language of an earlier failure go with it.
    s.exec(QStringLiteral("INSERT OR REPLACE INTO transcript_jobs (") + kJobColumns +
               QStringLiteral(", state, error_code, error_message, language, updated_at)"
                              " VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'queued', NULL, NULL, NULL, ?)"),
           {owner, fileName, audioKey, audio->version, transcriptKey, nullable(textKey), nullable(textVersion),
            generation, QDateTime::currentMSecsSinceEpoch()});
    // With the same audio and just another book, the old transcript still fits the sound and stays
    // readable until finish() overwrites it. With other audio, or no earlier job to show what it
    // was made from, it has to go.
    const bool sameAudio = job && previous.audioKey == audioKey && previous.audioVersion == audio->version;
    if (transcript && !sameAudio)
        return Removal{transcriptKey, transcript->version, generation};
    return std::nullopt;
}

// Deleting the row also stops a running job: its progress callback finds the row missing at the
// next check, and finish() would refuse to store.
void TranscriptJobs::itemRemoved(const QString &owner, const QString &fileName)
{
    m_store.write([&](SqlSession &s) {
        s.exec(QStringLiteral("DELETE FROM transcript_jobs WHERE owner = ? AND file_name = ?"), {owner, fileName});
    });
}

// Picks and marks the job in one write, so no save can replace the row between the two steps. The
// oldest goes first, and rowid settles jobs planned in the same millisecond.
std::optional<TranscriptJobs::Job> TranscriptJobs::claim()
{
    return m_store.write([&](SqlSession &s) -> std::optional<Job> {
        const auto row = s.row(QStringLiteral("SELECT ") + kJobColumns +
                               QStringLiteral(" FROM transcript_jobs WHERE state = 'queued'"
                                              " ORDER BY updated_at, rowid LIMIT 1"));
        if (!row)
            return std::nullopt;
        const Job job = Job::fromRow(*row);
        s.exec(QStringLiteral("UPDATE transcript_jobs SET state = 'running' WHERE owner = ? AND file_name = ?"
                              " AND generation = ?"),
               {job.owner, job.fileName, job.generation});
        return job;
    });
}

// False once the row is deleted, planned again under a new generation or no longer running.
bool TranscriptJobs::isCurrent(const Job &job)
{
    return m_store.read([&](SqlSession &s) {
        return s.row(QStringLiteral("SELECT 1 FROM transcript_jobs WHERE owner = ? AND file_name = ?"
                                    " AND generation = ? AND state = 'running'"),
                     {job.owner, job.fileName, job.generation})
            .has_value();
    });
}

void TranscriptJobs::work()
{
    while (true) {
        {
            std::unique_lock lock(m_lock);
            // The condition covers wake-ups that came before the wait began as well as spurious
            // ones.
            m_wake.wait(lock, [&] { return m_stopping || m_queued; });
            if (m_stopping)
                return;
            // Cleared before the queue is emptied, not after: a save that arrives meanwhile sets
            // it again and causes another round, where clearing it afterwards could lose that job.
            m_queued = false;
        }
        // Goes on until claim() finds nothing, because one wake-up may stand for several jobs.
        while (!m_stop) {
            std::optional<Job> job;
            try {
                job = claim();
            } catch (const std::exception &e) {
                // job stays empty after this, so the worker goes back to waiting and tries again
                // at the next wake-up.
                logLine(QStringLiteral("cannot read the queue: %1").arg(QString::fromUtf8(e.what())));
            }
            if (!job)
                break;
            // run() handles failures of the work itself; this catches what escapes it, such as an
            // error while recording a failure. Leaving the thread function with an exception would
            // end the process.
            try {
                run(*job);
            } catch (const std::exception &e) {
                logLine(QStringLiteral("%1 failed: %2").arg(job->audioKey, QString::fromUtf8(e.what())));
            }
        }
    }
}

// Makes one transcript from start to end on the worker thread. Failures of the work end up in
// fail(), and a cancelled job records nothing.
void TranscriptJobs::run(const Job &job)
{
    {
        std::lock_guard lock(m_progressLock);
        // noteFor compares this with the row it reads, so the percentage shows up for this job and
        // not for others still queued.
        m_runningGeneration = job.generation;
        m_runningPercent = 0;
    }
    QElapsedTimer sinceCheck;
    sinceCheck.start();
    bool current = true;
    // The aligner calls this after each second of audio it feeds as well as after each window. The
    // database is therefore asked at most about every two seconds, and current keeps the last
    // answer in between.
    const SpeechAligner::Progress progress = [&](double share) {
        {
            std::lock_guard lock(m_progressLock);
            // Whole percent, rounded down: a share of 0.427 shows as 42.
            m_runningPercent = int(share * 100);
        }
        if (m_stop)
            return false;
        // A newer upload or a deletion makes this job pointless.
        if (sinceCheck.elapsed() > 2000) {
            sinceCheck.restart();
            current = isCurrent(job);
        }
        return current;
    };
    QString language;
    try {
        std::optional<ObjectStore::OpenObject> audioObject = m_objects.open(job.audioKey);
        if (!audioObject)
            throw TranscriptFailure(QStringLiteral("unreadable-audio"), QStringLiteral("the audio is no longer there"));
        // Declared before the decoder, so it is destroyed after it and the descriptor stays open
        // as long as the decoder lives.
        OpenedObject audioFile{audioObject->fd};
        AudioDecoder audio;
        if (!audio.open(audioFile.path()))
            throw TranscriptFailure(QStringLiteral("unreadable-audio"), audio.error());

        // A book whose object cannot be opened any more leaves this empty, and the audio is then
        // recognised without a text.
        std::optional<ObjectStore::OpenObject> textObject;
        if (!job.textKey.isEmpty())
            textObject = m_objects.open(job.textKey);
        QList<TimedWord> words;
        QString source = kRecognition;
        if (textObject) {
            OpenedObject textFile{textObject->fd};
            const BookText text = BookText::readEpub(textFile.path());
            language = cleanLanguage(text.language);
            // Checked before text.error on purpose: a book in another language is reported as such
            // even if it has no text. An EPUB that could not be opened has no language, counts as
            // English here and is caught by the next check.
            if (!text.isEnglish())
                throw TranscriptFailure(
                    QStringLiteral("unsupported-language"),
                    QStringLiteral("there is no speech model for the book's language (%1); transcripts are made for "
                                   "English (US) only")
                        .arg(language));
            if (!text.error.isEmpty())
                throw TranscriptFailure(QStringLiteral("unreadable-text"), text.error);
            // Created after the checks above, so a job that must fail anyway does not load the
            // speech model first.
            SpeechAligner aligner;
            words = aligner.align(audio, TranscriptWords::split(text.paragraphs), progress);
            source = kAlignment;
        } else {
            SpeechAligner aligner;
            words = aligner.recognize(audio, progress);
        }
        // Inside the try, so an exception while storing is recorded like other failures.
        finish(job, TranscriptWords::fileContent(words), source);
    } catch (const TranscriptFailure &failure) {
        // A cancelled job leaves its row alone. After a shutdown the row is still marked running
        // and start() queues it again; after a new plan or a deletion there is nothing left to
        // record.
        if (failure.code() != QLatin1String("cancelled"))
            fail(job, failure.code(), failure.message(), language);
    } catch (const std::exception &e) {
        fail(job, QStringLiteral("unreadable-audio"), QString::fromUtf8(e.what()));
    }
    // The lock is taken just for clearing; from here noteFor reports 0 percent for whatever is
    // waiting.
    std::lock_guard lock(m_progressLock);
    m_runningGeneration.clear();
}

// Stores the transcript and marks the job done, provided the condition still holds when the object
// is written.
void TranscriptJobs::finish(const Job &job, const QByteArray &content, const QString &source)
{
    // Set by the condition and read after putBytes, to tell a refusal, which is no error, from a
    // failure to store.
    bool stillWanted = false;
    ObjectStore::PutOptions options;
    options.metadata.insert(QLatin1String(kSourceMetadata), source);
    // Stored only while the job is the item's current one and the item still has this audio.
    options.condition = [&](SqlSession &s) {
        // The join also compares the item's keys, since the item may point to other audio or
        // another transcript by now even though its job row has not changed.
        stillWanted = s.row(QStringLiteral("SELECT 1 FROM transcript_jobs j JOIN library_books b"
                                           " ON b.owner = j.owner AND b.file_name = j.file_name"
                                           " WHERE j.owner = ? AND j.file_name = ? AND j.generation = ?"
                                           " AND j.state = 'running' AND b.book_key = ? AND b.transcript_key = ?"),
                            {job.owner, job.fileName, job.generation, job.audioKey, job.transcriptKey})
                          .has_value();
        // Marked in the session that made the decision, so no other plan can come between the
        // check and the mark.
        if (stillWanted)
            s.exec(QStringLiteral("UPDATE transcript_jobs SET state = 'done', updated_at = ? WHERE owner = ?"
                                  " AND file_name = ?"),
                   {QDateTime::currentMSecsSinceEpoch(), job.owner, job.fileName});
        return stillWanted;
    };
    const auto stored =
        m_objects.putBytes(job.transcriptKey, content, QStringLiteral("text/plain; charset=utf-8"), options);
    // Not stored and no longer wanted needs no action. Not stored though wanted is a failure;
    // fail() matches the generation and not the state, so the mark set above does not get in its
    // way.
    if (stored)
        logLine(QStringLiteral("%1 of %2 written").arg(source, job.audioKey));
    else if (stillWanted)
        fail(job, QStringLiteral("internal"), QStringLiteral("the transcript cannot be stored"));
}

// Records why the job ended without a transcript, for noteFor to report. The language is kept so
// that the answer can name it.
void TranscriptJobs::fail(const Job &job, const QString &code, const QString &message, const QString &language)
{
    logLine(QStringLiteral("%1: %2 (%3)").arg(job.audioKey, message, code));
    // An outdated job matches no row, so this is false and the newer plan stays untouched.
    const bool recorded = m_store.write([&](SqlSession &s) {
        return s.exec(QStringLiteral("UPDATE transcript_jobs SET state = 'failed', error_code = ?, error_message = ?,"
                                     " language = ?, updated_at = ? WHERE owner = ? AND file_name = ?"
                                     " AND generation = ?"),
                      {code, message, nullable(language), QDateTime::currentMSecsSinceEpoch(), job.owner,
                       job.fileName, job.generation}) > 0;
    });
    // Other failures leave an existing transcript in place; just an unsupported language shows
    // that it cannot be right.
    if (!recorded || code != QLatin1String("unsupported-language"))
        return;
    // Recognised with a model of another language, the transcript is noise.
    m_objects.removeVersion(job.transcriptKey, QString(), [&](SqlSession &s) {
        // Looked up again at the time of removal: an uploaded transcript is spared, and so is one
        // whose item has been planned anew since the failure was recorded.
        const auto transcript = ObjectStore::storedIn(s, job.transcriptKey);
        return transcript && isMade(transcript->metadata) &&
               s.row(QStringLiteral("SELECT 1 FROM transcript_jobs WHERE owner = ? AND file_name = ?"
                                    " AND generation = ? AND state = 'failed'"),
                     {job.owner, job.fileName, job.generation})
                   .has_value();
    });
}

// Explains why a transcript key has no object: being made, or failed and why. It gives nothing for
// keys without a job and for finished ones, which then count as plainly absent.
std::optional<ObjectStore::AbsentNote> TranscriptJobs::noteFor(const QString &key) const
{
    const auto row = m_store.read([&](SqlSession &s) {
        // The key is not unique in this table, as rows are kept per owner and file name, so the
        // job changed last comes first.
        return s.row(QStringLiteral("SELECT state, error_code, error_message, language, generation"
                                    " FROM transcript_jobs WHERE transcript_key = ? ORDER BY updated_at DESC"),
                     {key});
    });
    if (!row)
        return std::nullopt;
    const QString state = row->value(QStringLiteral("state")).toString();
    ObjectStore::AbsentNote note;
    if (state == QLatin1String("queued") || state == QLatin1String("running")) {
        // Stays 0 for a job that is still queued or that the worker has not begun to report on.
        int percent = 0;
        {
            // Generation and percentage are read under one lock, so the figure cannot belong to
            // the job before.
            std::lock_guard lock(m_progressLock);
            if (m_runningGeneration == row->value(QStringLiteral("generation")).toString())
                percent = m_runningPercent;
        }
        note.message = QStringLiteral("The transcript is being made.");
        note.headers = {{QStringLiteral("x-amz-meta-korvel-transcript-state"), QStringLiteral("pending")},
                        {QStringLiteral("x-amz-meta-korvel-transcript-progress"), QString::number(percent)}};
        return note;
    }
    if (state != QLatin1String("failed"))
        return std::nullopt;
    const QString code = row->value(QStringLiteral("error_code")).toString();
    note.message = QStringLiteral("The transcript could not be made: %1.")
                       .arg(row->value(QStringLiteral("error_message")).toString());
    note.headers = {{QStringLiteral("x-amz-meta-korvel-transcript-state"), QStringLiteral("failed")},
                    {QStringLiteral("x-amz-meta-korvel-transcript-error"), code}};
    const QString language = row->value(QStringLiteral("language")).toString();
    // Sent with this one error, where the language is the reason. run() has already reduced it to
    // letters, digits and hyphens, which fit in a header.
    if (code == QLatin1String("unsupported-language"))
        note.headers.append({QStringLiteral("x-amz-meta-korvel-transcript-language"), language});
    return note;
}
