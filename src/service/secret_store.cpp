#include "secret_store.h"

#include "core/logging.h"

#include <QCoroSignal>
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

QCoro::Task<> MemorySecretStore::remove(QString key)
{
    m_values.remove(key);
    co_return;
}

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service)) {}

void KeychainSecretStore::fallBack(const QString &why)
{
    if (!m_fallingBack)
        qCWarning(lcCognitoStorage) << "No usable credential store (" << why
                                    << "): the session will last for this run only";
    m_fallingBack = true;
}

namespace {
bool backendMissing(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented
        || error == QKeychain::AccessDeniedByUser || error == QKeychain::AccessDenied
        || error == QKeychain::OtherError;
}
} // namespace

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key)
{
    if (!m_fallingBack) {
        QKeychain::ReadPasswordJob job(m_service);
        job.setAutoDelete(false);
        job.setInsecureFallback(false);
        job.setKey(key);
        job.start();
        co_await qCoro(&job, &QKeychain::Job::finished);
        if (job.error() == QKeychain::NoError)
            co_return job.textData();
        if (job.error() == QKeychain::EntryNotFound)
            co_return std::nullopt;
        if (!backendMissing(job.error()))
            co_return std::nullopt;
        fallBack(job.errorString());
    }
    co_return co_await m_fallback.read(key);
}

QCoro::Task<> KeychainSecretStore::write(QString key, QString value)
{
    if (!m_fallingBack) {
        QKeychain::WritePasswordJob job(m_service);
        job.setAutoDelete(false);
        job.setInsecureFallback(false);
        job.setKey(key);
        job.setTextData(value);
        job.start();
        co_await qCoro(&job, &QKeychain::Job::finished);
        if (job.error() == QKeychain::NoError)
            co_return;
        fallBack(job.errorString());
    }
    co_await m_fallback.write(key, value);
}

QCoro::Task<> KeychainSecretStore::remove(QString key)
{
    co_await m_fallback.remove(key);
    if (m_fallingBack)
        co_return;
    QKeychain::DeletePasswordJob job(m_service);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        qCWarning(lcCognitoStorage) << "A session entry could not be removed from the credential store:"
                                    << job.errorString();
}
