#pragma once

#include <QCoroTask>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class PreferencesStore;
class SecretStore;

// The session storage of the Cognito client. Each value is kept as its JSON text (a
// string with its quotes); the ID, access and refresh tokens go to the credential store
// under the same key names, everything else to the preferences store.
class CustomCognitoStorage
{
public:
    CustomCognitoStorage(std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<SecretStore> secrets);

    // Absent, or a stored text that is not JSON (logged), gives nothing.
    QCoro::Task<std::optional<QJsonValue>> getItem(QString key);
    QCoro::Task<std::optional<QJsonValue>> setItem(QString key, QJsonValue value);
    // Gives the value it removed; removes nothing when there was none. A token is always
    // removed from the credential store, even when this run could not read it there; when
    // the store cannot be reached, the key is remembered and removed on the next start.
    QCoro::Task<std::optional<QJsonValue>> removeItem(QString key);
    // Removes the tokens a sign-out could not remove; start-up calls it before restoring.
    QCoro::Task<> finishPendingRemovals();

    static bool isSecretKey(const QString &key);

    // The key names of the Cognito client.
    static QString lastUserKey(const QString &clientId);
    static QString userKey(const QString &clientId, const QString &user, const QString &name);
    static QString identityIdKey(const QString &identityPoolId);
    // The guest identity's own entry: a guest never asks with a user's identity.
    static QString guestIdentityIdKey(const QString &identityPoolId);
    // The preferences entry listing the tokens still to be removed (key names only).
    static QString pendingRemovalsKey();

private:
    QStringList pendingRemovals() const;
    void setPendingRemovals(const QStringList &keys);

    std::shared_ptr<PreferencesStore> m_preferences;
    std::shared_ptr<SecretStore> m_secrets;
};
