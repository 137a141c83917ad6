#pragma once

#include <QCoroTask>
#include <QJsonValue>
#include <QString>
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
    // Gives the value it removed; removes nothing when there was none.
    QCoro::Task<std::optional<QJsonValue>> removeItem(QString key);

    static bool isSecretKey(const QString &key);

    // The key names of the Cognito client.
    static QString lastUserKey(const QString &clientId);
    static QString userKey(const QString &clientId, const QString &user, const QString &name);
    static QString identityIdKey(const QString &identityPoolId);

private:
    std::shared_ptr<PreferencesStore> m_preferences;
    std::shared_ptr<SecretStore> m_secrets;
};
