#include "settings_actions.h"

#include "app/korvel_app.h"
#include "provider/authenticated_provider.h"
#include "service/user_service.h"

SettingsActions SettingsActions::live()
{
    SettingsActions actions;
    actions.currentUser = [] { return UserService::instance().getCurrentUser(); };
    actions.logout = [] { return KorvelApp::instance().authenticatedProvider()->logout(); };
    return actions;
}
