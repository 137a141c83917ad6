#pragma once

#include "aws/cognito_session.h"
#include "aws/credentials.h"
#include "core/shared_task.h"
#include "models/user.h"

#include <QCoroTask>
#include <memory>
#include <optional>

class AwsJsonClient;
class Clock;
class CognitoUser;
class KeyringSessionStorage;
class HttpClient;
class PreferencesStore;
class SecretStore;
class SessionGeneration;
struct CognitoUserPool;
struct DeploymentSettings;

// The one place that talks to Amazon Cognito: accounts, the signed-in session kept
// across runs, user attributes and identity-pool credentials. The e-mail address is the
// Cognito user name throughout.
class UserService
{
public:
    UserService(const DeploymentSettings &deployment, std::shared_ptr<HttpClient> http,
                std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<SecretStore> secrets,
                std::shared_ptr<Clock> clock);
    ~UserService();

    // Restores the last signed-in user's session; true when it is valid, or when it is
    // stored and only the network to renew it is missing (the user works offline). May
    // refresh the tokens over the network; throws when the pool refuses that. A sign-in
    // check made meanwhile waits for it, so start-up shows the window before it ends.
    QCoro::Task<bool> init();
    QCoro::Task<bool> checkAuthenticated();
    QCoro::Task<std::optional<User>> getCurrentUser();
    QCoro::Task<std::optional<QString>> getAccessToken();
    QCoro::Task<std::optional<AwsCredentials>> getCredentials();
    QCoro::Task<AwsCredentials> getGuestCredentials();

    QCoro::Task<User> signUp(QString email, QString password, QString username);
    QCoro::Task<bool> confirmAccount(QString email, QString code);
    QCoro::Task<> resendConfirmationCode(QString email);
    // Never tells whether the address has an account or whether the code was delivered.
    QCoro::Task<> initiateForgotPassword(QString email);
    QCoro::Task<> completeForgotPassword(QString email, QString code, QString newPassword);
    QCoro::Task<std::optional<User>> login(QString email, QString password);
    QCoro::Task<> signOut();
    // Sets "custom:notion_auth"; the empty text removes it. False without a valid session.
    QCoro::Task<bool> setCognitoAttribute(QString value);

    // The e-mail address of the user signed in (or signing in), empty when none.
    QString currentUserName() const;

    // True when the credential store refused the session (or there is none): the user
    // stays signed in until quitting, and the next run asks the store again.
    bool sessionLastsForThisRunOnly() const;

    // Advanced by every sign-in, sign-out and change of user.
    std::shared_ptr<SessionGeneration> sessionGeneration() const;

private:
    QCoro::Task<bool> restoreSession();
    std::shared_ptr<CognitoUser> makeUser(const QString &email) const;
    // The last handle stored wins; answers for the previous one are dropped.
    void setCurrentUser(std::shared_ptr<CognitoUser> user);
    // The current user's session when it is valid (refreshed if need be); nothing without
    // a user. Throws when no session is stored for the user.
    QCoro::Task<std::optional<CognitoSession>> validSession();
    QCoro::Task<bool> hasValidSession();
    CognitoCredentialsHolder &credentialsHolder();

    std::shared_ptr<SecretStore> m_secrets;
    std::shared_ptr<KeyringSessionStorage> m_storage;
    std::shared_ptr<CognitoUserPool> m_pool;
    std::shared_ptr<AwsJsonClient> m_identityApi;
    QString m_identityPoolId;
    QString m_loginProvider;
    std::shared_ptr<CognitoUser> m_currentUser;
    std::unique_ptr<CognitoCredentialsHolder> m_credentials;
    std::optional<SharedTask<bool>> m_restoring;
};
