/*
 * Signs users up, in and out against a Cognito user pool and fetches identity-pool credentials for
 * them. Calls that need a session go through validSession(), which asks the current CognitoUser
 * for it; hasValidSession() turns the outcome into a yes or no. The pool object, with its storage,
 * clock and epoch, is shared by every user handle and by the credentials holder. Advancing the
 * epoch marks a change of user or a sign-out, so that late answers can be recognised. At start-up
 * init() restores the stored user before these calls have a user to work with.
 */
#include "user_service.h"

#include "aws/cognito_user.h"
#include "core/clock.h"
#include "core/deployment_settings.h"
#include "core/http_client.h"
#include "core/logging.h"
#include "core/preferences_store.h"
#include "keyring_session_storage.h"
#include "secret_store.h"

#include <QJsonArray>
#include <QJsonObject>

// The two API clients differ in URL and service name: one for the identity pool, one for the user
// pool. The login provider joins region and pool id, so region "eu-west-1" with pool
// "eu-west-1_Ab" gives "cognito-idp.eu-west-1.amazonaws.com/eu-west-1_Ab".
UserService::UserService(const DeploymentSettings &deployment, std::shared_ptr<HttpClient> http,
                         std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<SecretStore> secrets,
                         std::shared_ptr<Clock> clock)
    : m_pool(std::make_shared<CognitoUserPool>()),
      m_identityApi(std::make_shared<AwsJsonClient>(deployment.cognitoIdentityUrl,
                                                    QStringLiteral("AWSCognitoIdentityService"), http)),
      m_identityPoolId(deployment.identityPoolId),
      m_loginProvider(QStringLiteral("cognito-idp.%1.amazonaws.com/%2").arg(deployment.region(), deployment.userPoolId))
{
    m_pool->clientId = deployment.appClientId;
    m_pool->poolName = deployment.userPoolName();
    m_pool->api = std::make_shared<AwsJsonClient>(deployment.cognitoIdpUrl,
                                                  QStringLiteral("AWSCognitoIdentityProviderService"), http);
    // Copied before the next statement moves the pointer away. sessionLastsForThisRunOnly() must
    // ask the very store that the session storage uses.
    m_secrets = secrets;
    m_storage = std::make_shared<KeyringSessionStorage>(std::move(preferences), std::move(secrets));
    m_pool->storage = m_storage;
    m_pool->clock = std::move(clock);
}

UserService::~UserService() = default;

bool UserService::sessionLastsForThisRunOnly() const
{
    return m_secrets->keepsForThisRunOnly();
}

std::shared_ptr<SessionGeneration> UserService::sessionGeneration() const
{
    return m_pool->epoch;
}

std::shared_ptr<CognitoUser> UserService::makeUser(const QString &email) const
{
    return std::make_shared<CognitoUser>(email, m_pool);
}

CognitoCredentialsHolder &UserService::credentialsHolder()
{
    // Built on first use and then kept, sharing the pool's storage, clock and epoch. signOut()
    // relies on the pointer being null when no credentials were ever requested.
    if (!m_credentials)
        m_credentials = std::make_unique<CognitoCredentialsHolder>(m_identityPoolId, m_loginProvider, m_identityApi,
                                                                   m_pool->storage, m_pool->clock, m_pool->epoch);
    return *m_credentials;
}

QCoro::Task<bool> UserService::init()
{
    // The running restore is held in a member so that checkAuthenticated() can await the same one
    // instead of starting another.
    m_restoring.emplace(restoreSession());
    co_return co_await m_restoring->result();
}

QCoro::Task<bool> UserService::restoreSession()
{
    // Removals still owed from earlier go first, so that the last user is looked up only after
    // they have been dealt with.
    co_await m_storage->finishPendingRemovals();
    const auto lastUser = co_await m_pool->storage->getItem(KeyringSessionStorage::lastUserKey(m_pool->clientId));
    if (!lastUser || !lastUser->isString() || lastUser->toString().isEmpty()) {
        qCInfo(lcUserService) << "No session: no one is signed in on this computer";
        co_return false;
    }
    // The user has to be set before the check, because validSession() reads m_currentUser and
    // reports no session without one.
    setCurrentUser(makeUser(lastUser->toString()));
    co_return co_await hasValidSession();
}

QCoro::Task<bool> UserService::hasValidSession()
{
    try {
        const auto session = co_await validSession();
        co_return session.has_value();
    } catch (const SessionError &e) {
        // Nothing usable is stored (a keyring that kept nothing, a session that ended): the
        // user is signed out, which is no error.
        qCInfo(lcUserService) << "No session:" << e.what();
        co_return false;
    } catch (const CognitoError &e) {
        // Only a missing network counts as signed in. Any other Cognito error goes on to the
        // caller, for example out of init().
        if (e.code() != CognitoError::networkErrorCode)
            throw;
        // The stored session could not be renewed for want of a network: the user stays
        // signed in and works with what this computer keeps until the network returns
        // (each call that needs a token fails meanwhile, as any call to the cloud would).
        qCInfo(lcUserService) << "Signed in without a network; the session is renewed when it returns:" << e.what();
        co_return true;
    }
}

QString UserService::currentUserName() const
{
    return m_currentUser ? m_currentUser->username() : QString();
}

QCoro::Task<bool> UserService::checkAuthenticated()
{
    // While the restore is running, m_currentUser may not be set yet, and testing it now would
    // report a stored user as signed out.
    if (m_restoring && !m_restoring->isDone())
        co_await m_restoring->result(); // its failure is this check's
    if (!m_currentUser)
        co_return false;
    co_return co_await hasValidSession();
}

QCoro::Task<std::optional<User>> UserService::getCurrentUser()
{
    if (!m_currentUser)
        co_return std::nullopt;
    const bool valid = co_await hasValidSession();
    if (!valid)
        co_return std::nullopt;
    // The local copy keeps this handle alive across the suspension below, even if a sign-in
    // replaces m_currentUser meanwhile. The other coroutines here copy the pointer for the same
    // reason.
    const auto user = m_currentUser;
    User result = User::fromAttributes(co_await user->getUserAttributes());
    result.authenticated = true;
    co_return result;
}

QCoro::Task<std::optional<CognitoSession>> UserService::validSession()
{
    if (!m_currentUser)
        co_return std::nullopt;
    const auto user = m_currentUser;
    const CognitoSession session = co_await user->getSession();
    // Validity is judged by the pool's clock rather than the system time directly, so a replaced
    // clock governs this check too.
    if (!session.isValid(m_pool->clock->now()))
        co_return std::nullopt;
    co_return session;
}

QCoro::Task<std::optional<QString>> UserService::getAccessToken()
{
    const auto session = co_await validSession();
    if (!session)
        co_return std::nullopt;
    co_return session->accessToken.text();
}

QCoro::Task<std::optional<AwsCredentials>> UserService::getCredentials()
{
    const auto session = co_await validSession();
    if (!session)
        co_return std::nullopt;
    // The identity pool is given the ID token, not the access token that getAccessToken() hands
    // out.
    co_return co_await credentialsHolder().get(session->idToken.text());
}

QCoro::Task<AwsCredentials> UserService::getGuestCredentials()
{
    // Passing no token asks for guest credentials, so this works without a current user or
    // session.
    co_return co_await credentialsHolder().get(std::nullopt);
}

QCoro::Task<User> UserService::signUp(QString email, QString password, QString username)
{
    // The e-mail address is the login name; the name the user chose travels only as the
    // preferred_username attribute.
    const QJsonArray attributes{QJsonObject{{QStringLiteral("Name"), QStringLiteral("preferred_username")},
                                            {QStringLiteral("Value"), username}}};
    const QJsonObject request{{QStringLiteral("ClientId"), m_pool->clientId},
                              {QStringLiteral("Username"), email},
                              {QStringLiteral("Password"), password},
                              {QStringLiteral("UserAttributes"), attributes}};
    const QJsonObject answer = co_await m_pool->api->call(QStringLiteral("SignUp"), request);
    User user;
    user.email = email;
    user.username = username;
    // An answer without this field counts as not confirmed, so the account is not taken as ready
    // by mistake.
    user.confirmed = answer.value(QStringLiteral("UserConfirmed")).toBool(false);
    co_return user;
}

QCoro::Task<bool> UserService::confirmAccount(QString email, QString code)
{
    // The address becomes the current user before the code is checked, which also advances the
    // epoch, and it stays current if the confirmation fails.
    setCurrentUser(makeUser(email));
    const auto user = m_currentUser;
    co_return co_await user->confirmRegistration(code);
}

QCoro::Task<> UserService::resendConfirmationCode(QString email)
{
    setCurrentUser(makeUser(email));
    const auto user = m_currentUser;
    co_await user->resendConfirmationCode();
}

QCoro::Task<> UserService::initiateForgotPassword(QString email)
{
    try {
        // A temporary handle is used, so a password reset changes neither the current user nor the
        // epoch.
        co_await makeUser(email)->forgotPassword();
    } catch (const CognitoError &e) {
        if (e.code() != QLatin1String("CodeDeliveryFailureException") && e.code() != QLatin1String("UserNotFoundException"))
            throw;
    }
}

QCoro::Task<> UserService::completeForgotPassword(QString email, QString code, QString newPassword)
{
    try {
        co_await makeUser(email)->confirmPassword(code, newPassword);
    } catch (const CognitoError &e) {
        // Only an unknown account is passed over; a wrong code or a rejected password still
        // reaches the caller.
        if (e.code() != QLatin1String("UserNotFoundException"))
            throw;
    }
}

QCoro::Task<std::optional<User>> UserService::login(QString email, QString password)
{
    // Set before authenticating, so that the epoch has moved on from the previous user by the time
    // this sign-in's answers arrive.
    setCurrentUser(makeUser(email));
    const auto user = m_currentUser;
    const CognitoSession session = co_await user->authenticate(password);
    if (!session.isValid(m_pool->clock->now()))
        co_return std::nullopt;
    User result = User::fromAttributes(co_await user->getUserAttributes());
    // The pool has just accepted the password, so the account is marked confirmed without looking
    // at the attributes.
    result.confirmed = true;
    result.authenticated = true;
    co_return result;
}

void UserService::setCurrentUser(std::shared_ptr<CognitoUser> user)
{
    m_pool->epoch->advance();
    m_currentUser = std::move(user);
}

QCoro::Task<> UserService::signOut()
{
    m_pool->epoch->advance(); // answers still on their way are dropped
    // Credentials are cleared before the user signs out. The epoch was advanced ahead of both
    // suspensions, so an answer arriving during either already belongs to an old generation.
    if (m_credentials)
        co_await m_credentials->clear();
    if (m_currentUser) {
        const auto user = m_currentUser;
        co_await user->signOut();
    }
}

QCoro::Task<bool> UserService::setCognitoAttribute(QString value)
{
    if (!m_currentUser)
        co_return false;
    const bool valid = co_await hasValidSession();
    if (!valid)
        co_return false;
    const auto user = m_currentUser;
    const QList<User::Attribute> attributes{{QStringLiteral("custom:notion_auth"), value}};
    co_await user->updateAttributes(attributes);
    co_return true;
}
