#pragma once

#include "object_store.h"

#include <QMap>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

class SqlSession;
class Store;

// The transcripts korvel-local makes for audiobooks, one job per audio item, run one at a
// time on a worker thread of their own after CreateBook has answered.
//
// An audio item whose transcript object was not uploaded with it gets a job: alignment with
// the text of the EPUB item of the same base name ("Book.mp3" and "Book.epub"), or, without
// one, recognition. An EPUB registered later starts the alignment of the audio items of its
// name, which replaces their recognised transcript when it is done. A new upload of the
// audio starts again (and removes a transcript made from the old one); the same inputs
// never run twice.
//
// Jobs live in the table transcript_jobs (state queued, running, done or failed), so a job
// survives a restart: jobs left running are queued again at start(). A transcript is
// written as an object only when complete, with the user metadata
// korvel-transcript-source = alignment | recognition, and only while its job is still the
// item's current one, all in the transaction that stores it. The bucket describes the
// transcript key of a job without an object as pending or failed (see local/README.md,
// "Transcripts"). Made transcripts are not counted in the owner's storage, like covers.
class TranscriptJobs
{
public:
    static constexpr const char *kSourceMetadata = "korvel-transcript-source";

    TranscriptJobs(Store &store, ObjectStore &objects);
    ~TranscriptJobs(); // stops the worker; a job cut short runs again at the next start
    TranscriptJobs(const TranscriptJobs &) = delete;
    TranscriptJobs &operator=(const TranscriptJobs &) = delete;

    // Queues again what a stop left running, describes pending and failed transcripts to the
    // bucket and starts the worker.
    void start();

    // After the item was saved: plans its transcript (an audio item) or those of the audio
    // items of its base name (an EPUB).
    void itemSaved(const QString &owner, const QString &fileName);
    // After the item was removed: its job is dropped.
    void itemRemoved(const QString &owner, const QString &fileName);

    // Whether an object with this user metadata was made here (not uploaded).
    static bool isMade(const QMap<QString, QString> &metadata);

private:
    struct Job;
    struct Removal
    {
        QString key;
        QString version;
        QString generation;
    };

    std::optional<Removal> plan(SqlSession &s, const QString &owner, const QString &fileName);
    std::optional<Job> claim();
    void run(const Job &job);
    void finish(const Job &job, const QByteArray &content, const QString &source);
    void fail(const Job &job, const QString &code, const QString &message, const QString &language = {});
    bool isCurrent(const Job &job);
    std::optional<ObjectStore::AbsentNote> noteFor(const QString &key) const;
    void work();

    Store &m_store;
    ObjectStore &m_objects;
    std::thread m_worker;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_queued = false;
    std::atomic<bool> m_stop{false};
    // The running job's generation and the share of its audio done, in percent.
    mutable std::mutex m_progressLock;
    QString m_runningGeneration;
    int m_runningPercent = 0;
};
