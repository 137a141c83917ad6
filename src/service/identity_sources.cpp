/*
 * Turns four lookups of UserService into parameterless functions that can be stored and called
 * without knowing that class. Each function made at the bottom keeps only the address of the
 * service, so the service must outlive it, and each call asks the service anew. The coroutines
 * above them decide which exceptions become an empty result and which go on to the awaiting
 * caller.
 */
#include "identity_sources.h"

#include "aws/cognito_user.h"
#include "core/logging.h"
#include "user_service.h"

namespace {

QCoro::Task<std::optional<QString>> accessTokenOf(UserService *service)
{
    std::optional<QString> token;
    try {
        token = co_await service->getAccessToken();
    } catch (const SessionError &e) {
        // Signed out: there is no session to send, which is not a failed lookup.
        qCDebug(lcUserService) << "No session for the access token:" << e.what();
        token.reset();
    }
    co_return token;
}

QCoro::Task<std::optional<AwsCredentials>> credentialsOf(UserService *service)
{
    std::optional<AwsCredentials> credentials;
    try {
        credentials = co_await service->getCredentials();
    } catch (const SessionError &e) {
        // Logged for debugging only, as being signed out is an ordinary state; the handler below
        // warns about the rest.
        qCDebug(lcUserService) << "No identity-pool credentials without a session:" << e.what();
        credentials.reset();
    } catch (const std::exception &e) {
        qCWarning(lcUserService) << "No identity-pool credentials:" << e.what();
        credentials.reset();
    }
    co_return credentials;
}

QCoro::Task<AwsCredentials> guestCredentialsOf(UserService *service)
{
    co_return co_await service->getGuestCredentials();
}

QCoro::Task<std::optional<QString>> userIdOf(UserService *service)
{
    std::optional<User> user;
    try {
        user = co_await service->getCurrentUser();
    } catch (const SessionError &e) {
        qCDebug(lcUserService) << "No current user without a session:" << e.what();
        user.reset();
    } catch (const std::exception &e) {
        qCWarning(lcUserService) << "No current user:" << e.what();
        user.reset();
    }
    // A user without an id, or with an empty one, counts as no user, so an id that is returned is
    // not empty.
    if (!user || !user->id || user->id->isEmpty())
        co_return std::nullopt;
    co_return user->id;
}

} // namespace

namespace IdentitySources {

AccessTokenSource accessToken(UserService &service)
{
    // The lambda is no coroutine itself: it passes the pointer as an argument, which the
    // coroutine's frame copies. Captures of a coroutine lambda would be lost if the function
    // object died during the wait.
    return [service = &service] { return accessTokenOf(service); };
}

CredentialsSource credentials(UserService &service)
{
    return [service = &service] { return credentialsOf(service); };
}

GuestCredentialsSource guestCredentials(UserService &service)
{
    return [service = &service] { return guestCredentialsOf(service); };
}

UserIdSource currentUserId(UserService &service)
{
    return [service = &service] { return userIdOf(service); };
}

} // namespace IdentitySources
