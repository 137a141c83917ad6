#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <chrono>
#include <optional>

// Where the session's tokens live: the operating system's credential store in the app,
// memory in unit tests. Nothing here is ever written to a plain file or a log.
class SecretStore
{
public:
    virtual ~SecretStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // True when the store no longer holds the key (removed, or never there); false when
    // the store could not be reached and the entry may still be there.
    virtual QCoro::Task<bool> remove(QString key) = 0;
    // True once what is written lasts for this run only (the store refused or is missing);
    // the next run asks the store again.
    virtual bool keepsForThisRunOnly() const { return false; }
};

class MemorySecretStore : public SecretStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

    bool contains(const QString &key) const { return m_values.contains(key); }
    qsizetype size() const { return m_values.size(); }

private:
    QHash<QString, QString> m_values;
};

// The OS credential store through QtKeychain (Credential Manager, Keychain, Secret
// Service). When there is none, or it does not answer a call within `answerTimeout` (a
// stalled Secret Service would otherwise hold a login forever), the secrets last for this
// run only and a warning is logged once. A removal always goes to the OS store too, so that
// a token written there earlier never outlives a sign-out because one call of this run
// failed.
class KeychainSecretStore : public SecretStore
{
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("Korvel"),
                                 std::chrono::milliseconds answerTimeout = std::chrono::seconds(15));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

    bool keepsForThisRunOnly() const override { return m_fallingBack; }

protected:
    enum class Operation { Read, Write, Remove };
    struct Outcome
    {
        int error = 0; // a QKeychain::Error
        QString text;
        QString message;
    };
    // One call to the OS store; tests stand in for it.
    virtual QCoro::Task<Outcome> run(Operation operation, QString key, QString value);

private:
    void fallBack(const QString &why);

    QString m_service;
    std::chrono::milliseconds m_answerTimeout;
    bool m_fallingBack = false;
    bool m_stalled = false; // a call went unanswered: later removals are left for a later run
    MemorySecretStore m_fallback;
};
