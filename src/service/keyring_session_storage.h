#pragma once

#include "aws/session_storage.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class PreferencesStore;
class SecretStore;

// The app's session storage: the ID, access and refresh tokens go to the credential store
// under their key names, everything else to the preferences store, each value as its JSON
// text (a string with its quotes).
class KeyringSessionStorage : public SessionStorage
{
public:
    KeyringSessionStorage(std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<SecretStore> secrets);

    // A stored text that is not JSON is logged.
    QCoro::Task<std::optional<QJsonValue>> getItem(QString key) override;
    QCoro::Task<std::optional<QJsonValue>> setItem(QString key, QJsonValue value) override;
    // A token is always removed from the credential store, even when this run could not
    // read it there; when the store cannot be reached, the key is remembered and removed on
    // the next start.
    QCoro::Task<std::optional<QJsonValue>> removeItem(QString key) override;
    // Removes the tokens a sign-out could not remove; start-up calls it before restoring.
    QCoro::Task<> finishPendingRemovals();

    static bool isSecretKey(const QString &key);
    // The preferences entry listing the tokens still to be removed (key names only).
    static QString pendingRemovalsKey();

private:
    QStringList pendingRemovals() const;
    void setPendingRemovals(const QStringList &keys);

    std::shared_ptr<PreferencesStore> m_preferences;
    std::shared_ptr<SecretStore> m_secrets;
};
