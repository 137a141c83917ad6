#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <optional>

// Where the session's tokens live: the operating system's credential store in the app,
// memory in unit tests. Nothing here is ever written to a plain file or a log.
class SecretStore
{
public:
    virtual ~SecretStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

class MemorySecretStore : public SecretStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    bool contains(const QString &key) const { return m_values.contains(key); }
    qsizetype size() const { return m_values.size(); }

private:
    QHash<QString, QString> m_values;
};

// The OS credential store through QtKeychain (Credential Manager, Keychain, Secret
// Service). When there is none, the secrets last for this run only and a warning is
// logged once.
class KeychainSecretStore : public SecretStore
{
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("Korvel"));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    bool isUsingFallback() const { return m_fallingBack; }

private:
    void fallBack(const QString &why);

    QString m_service;
    bool m_fallingBack = false;
    MemorySecretStore m_fallback;
};
