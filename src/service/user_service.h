#pragma once

#include <QCoroTask>
#include <memory>

class PreferencesStore;

// The one place that talks to Amazon Cognito: accounts, the signed-in session kept
// across runs, user attributes and identity-pool credentials.
class UserService
{
public:
    static UserService &instance();

    explicit UserService(std::shared_ptr<PreferencesStore> preferences);

    // Restores the stored session; true when it is valid.
    QCoro::Task<bool> init();
    QCoro::Task<bool> checkAuthenticated();
    QCoro::Task<> signOut();

private:
    std::shared_ptr<PreferencesStore> m_preferences;
    bool m_hasUser = false;
};
