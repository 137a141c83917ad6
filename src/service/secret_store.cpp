/*
 * Stores short texts by key, either in memory or in the system's credential store through
 * QtKeychain. The keychain class sends its three operations through run, which turns a job and its
 * signal into an awaitable outcome. Two flags carry over between calls: m_fallingBack sends later
 * reads and writes to a memory store, and m_stalled, set when a job gave no answer, keeps remove
 * from asking again.
 */
#include "secret_store.h"

#include "core/logging.h"

#include <QCoroTimer>
#include <QTimer>
#include <qt6keychain/keychain.h>

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString key)
{
    const auto it = m_values.constFind(key);
    co_return it == m_values.cend() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<> MemorySecretStore::write(QString key, QString value)
{
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<bool> MemorySecretStore::remove(QString key)
{
    m_values.remove(key);
    co_return true;
}

KeychainSecretStore::KeychainSecretStore(QString service, std::chrono::milliseconds answerTimeout)
    : m_service(std::move(service)), m_answerTimeout(answerTimeout)
{
}

void KeychainSecretStore::fallBack(const QString &why)
{
    if (!m_fallingBack)
        qCWarning(lcCognitoStorage) << "No usable credential store (" << why
                                    << "): the session will last for this run only";
    m_fallingBack = true;
}

namespace {
// Errors that speak against the store as a whole and not against one entry. OtherError has to be
// among them, because run reports a missing answer with it; a read that timed out thus falls back
// to memory.
bool backendMissing(int error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented
        || error == QKeychain::AccessDeniedByUser || error == QKeychain::AccessDenied
        || error == QKeychain::OtherError;
}
} // namespace

QCoro::Task<KeychainSecretStore::Outcome> KeychainSecretStore::run(Operation operation, QString key, QString value)
{
    QKeychain::Job *job = nullptr;
    switch (operation) {
    case Operation::Read:
        job = new QKeychain::ReadPasswordJob(m_service);
        break;
    case Operation::Write: {
        auto *write = new QKeychain::WritePasswordJob(m_service);
        write->setTextData(value);
        job = write;
        break;
    }
    case Operation::Remove:
        job = new QKeychain::DeletePasswordJob(m_service);
        break;
    }
    job->setAutoDelete(true); // later: it still runs code after emitting finished()
    // If this were on, QtKeychain would keep the text unencrypted in the settings when it finds no
    // backend.
    job->setInsecureFallback(false);
    job->setKey(key);

    // The answer is taken inside finished(). The wait is this call's own timer, so it also
    // ends when the job is destroyed unfinished or does not answer in time; a job left
    // behind is never touched again.
    std::optional<Outcome> answer;
    QTimer done;
    done.setSingleShot(true);
    // The timer is the context object, so the connection ends with it. An answer that comes after
    // this coroutine has returned therefore never reaches the two locals captured by reference.
    QObject::connect(job, &QKeychain::Job::finished, &done, [&answer, &done, operation](QKeychain::Job *finished) {
        answer = Outcome{finished->error(), {}, finished->errorString()};
        if (operation == Operation::Read && finished->error() == QKeychain::NoError)
            answer->text = static_cast<QKeychain::ReadPasswordJob *>(finished)->textData();
        // Restarts the same timer at zero, so the wait ends in a later turn of the event loop and
        // not inside the job's signal.
        done.start(0);
    });
    QObject::connect(job, &QObject::destroyed, &done, [&done] { done.start(0); });
    // Armed before the job starts: if the job finished within start(), arming it afterwards would
    // replace the zero and wait out the whole timeout.
    done.start(m_answerTimeout);
    job->start();
    co_await qCoro(&done).waitForTimeout();
    if (!answer) {
        m_stalled = true;
        co_return Outcome{QKeychain::OtherError, {},
                          QStringLiteral("the credential store did not answer within %1 s")
                              .arg(m_answerTimeout.count() / 1000.0)};
    }
    co_return *answer;
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key)
{
    if (!m_fallingBack) {
        const Outcome outcome = co_await run(Operation::Read, key, {});
        if (outcome.error == QKeychain::NoError)
            co_return outcome.text;
        if (!backendMissing(outcome.error)) {
            if (outcome.error != QKeychain::EntryNotFound)
                qCInfo(lcCognitoStorage) << "A session entry could not be read from the credential store:"
                                         << outcome.message;
            co_return std::nullopt; // not found, or unreadable
        }
        fallBack(outcome.message);
    }
    co_return co_await m_fallback.read(key);
}

QCoro::Task<> KeychainSecretStore::write(QString key, QString value)
{
    if (!m_fallingBack) {
        const Outcome outcome = co_await run(Operation::Write, key, value);
        if (outcome.error == QKeychain::NoError)
            co_return;
        // Unlike a read, a write falls back on any error, as the value would otherwise be lost for
        // this run too.
        fallBack(outcome.message);
    }
    co_await m_fallback.write(key, value);
}

QCoro::Task<bool> KeychainSecretStore::remove(QString key)
{
    co_await m_fallback.remove(key);
    if (m_stalled)
        co_return false; // it would stall again; the caller retries on a later run
    // Asked even while falling back to memory, since an earlier run may have left the entry there.
    // An entry that is not found counts as removed.
    const Outcome outcome = co_await run(Operation::Remove, key, {});
    if (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound)
        co_return true;
    qCWarning(lcCognitoStorage) << "A session entry could not be removed from the credential store:"
                                << outcome.message;
    co_return false;
}
