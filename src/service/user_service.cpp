#include "user_service.h"

#include "core/preferences_store.h"

UserService &UserService::instance()
{
    static UserService service(PreferencesStore::instance());
    return service;
}

UserService::UserService(std::shared_ptr<PreferencesStore> preferences) : m_preferences(std::move(preferences)) {}

QCoro::Task<bool> UserService::init()
{
    co_return co_await checkAuthenticated();
}

QCoro::Task<bool> UserService::checkAuthenticated()
{
    // Sessions are not restored yet: nobody is signed in.
    co_return m_hasUser;
}

QCoro::Task<> UserService::signOut()
{
    m_hasUser = false;
    co_return;
}
