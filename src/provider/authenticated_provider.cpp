/*
 * Keeps the sign-in state in step with the user service's answers. The first check, login() and
 * logout() are coroutines that wait for the service, then use a QPointer to see whether the
 * provider still exists before calling setState(), which notifies even if the state stays the
 * same.
 */
#include "authenticated_provider.h"

#include "core/logging.h"
#include "service/user_service.h"

#include <QCoroTimer>
#include <QPointer>

AuthenticatedProvider::AuthenticatedProvider(UserService &userService, QObject *parent)
    : QObject(parent), m_userService(userService)
{
    // Self and service are parameters, not captures: parameters live in the coroutine frame, while
    // captures would die with the temporary lambda once the coroutine suspends.
    [](QPointer<AuthenticatedProvider> self, UserService &service) -> QCoro::Task<> {
        // The gate shows its progress first, whatever the check's speed.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        bool signedIn = false;
        try {
            signedIn = co_await service.checkAuthenticated();
        } catch (const std::exception &e) {
            qCWarning(lcUserService) << "Sign-in check failed, treating the user as signed out:" << e.what();
        }
        if (self)
            self->setState(signedIn ? State::SignedIn : State::SignedOut);
    }(this, m_userService);
}

void AuthenticatedProvider::setState(State state)
{
    m_state = state;
    emit changed();
}

QCoro::Task<std::optional<User>> AuthenticatedProvider::login(QString email, QString password)
{
    QPointer<AuthenticatedProvider> self(this);
    std::optional<User> user = co_await m_userService.login(email, password);
    if (self)
        self->setState(user ? State::SignedIn : State::SignedOut);
    co_return user;
}

QCoro::Task<> AuthenticatedProvider::logout()
{
    QPointer<AuthenticatedProvider> self(this);
    co_await m_userService.signOut();
    if (self)
        self->setState(State::SignedOut);
}
