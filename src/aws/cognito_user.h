#pragma once

#include "aws_json_client.h"
#include "cognito_session.h"
#include "core/session_generation.h"
#include "models/user.h"

#include <QCoroTask>
#include <QList>
#include <memory>
#include <optional>

class Clock;
class SessionStorage;

// No usable session is stored for this user: they must sign in again.
class SessionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What every user handle of one user pool shares.
struct CognitoUserPool
{
    QString clientId;
    QString poolName; // the pool id's part after "_", used by SRP
    std::shared_ptr<AwsJsonClient> api;
    std::shared_ptr<SessionStorage> storage;
    std::shared_ptr<Clock> clock;
    // A session (or credentials) asked for under an earlier generation belongs to a world
    // that has changed and is dropped, never stored.
    std::shared_ptr<SessionGeneration> epoch = std::make_shared<SessionGeneration>();
};

// One user of the pool, by user name: signs in with SRP, keeps and refreshes the session
// in the session storage, and acts on the user's account.
class CognitoUser
{
public:
    CognitoUser(QString username, std::shared_ptr<const CognitoUserPool> pool);

    const QString &username() const { return m_username; }

    // The in-memory session when valid; else the stored one when valid; else a refresh
    // with the stored refresh token. Throws SessionError when nothing is stored.
    QCoro::Task<CognitoSession> getSession();
    // The SRP sign-in; stores the tokens and the last-user entry. Throws SessionError when
    // the world changed meanwhile (a sign-out, another sign-in).
    QCoro::Task<CognitoSession> authenticate(QString password);
    QCoro::Task<bool> confirmRegistration(QString code);
    QCoro::Task<> resendConfirmationCode();
    QCoro::Task<> forgotPassword();
    QCoro::Task<> confirmPassword(QString code, QString newPassword);
    QCoro::Task<QList<User::Attribute>> getUserAttributes();
    QCoro::Task<> updateAttributes(QList<User::Attribute> attributes);
    // Forgets the session here and in storage (this device only).
    QCoro::Task<> signOut();

private:
    QCoro::Task<CognitoSession> refresh(QString refreshToken, quint64 epoch);
    QCoro::Task<CognitoSession> keep(const QJsonObject &authenticationResult, QString keptRefreshToken, quint64 epoch);
    void dropIfChanged(quint64 epoch) const;
    QCoro::Task<std::optional<QString>> storedText(QString name);
    QCoro::Task<> clearCachedUser();
    QString key(const QString &name) const;

    QString m_username;
    std::shared_ptr<const CognitoUserPool> m_pool;
    std::optional<CognitoSession> m_session;
};
