#pragma once

#include <QCoroTask>
#include <QJsonValue>
#include <QString>
#include <optional>

// Where the Cognito client keeps its session between runs: each value as its JSON text,
// under the client's key names (below). The app's storage decides where each key goes.
class SessionStorage
{
public:
    virtual ~SessionStorage() = default;

    // Absent, or a stored text that is not JSON, gives nothing.
    virtual QCoro::Task<std::optional<QJsonValue>> getItem(QString key) = 0;
    virtual QCoro::Task<std::optional<QJsonValue>> setItem(QString key, QJsonValue value) = 0;
    // Gives the value it removed; removes nothing when there was none.
    virtual QCoro::Task<std::optional<QJsonValue>> removeItem(QString key) = 0;

    // The key names of the Cognito client.
    static QString lastUserKey(const QString &clientId);
    static QString userKey(const QString &clientId, const QString &user, const QString &name);
    static QString identityIdKey(const QString &identityPoolId);
    // The guest identity's own entry: a guest never asks with a user's identity.
    static QString guestIdentityIdKey(const QString &identityPoolId);
};
