#include "settings_actions.h"

#include "provider/authenticated_provider.h"
#include "provider/root_providers.h"
#include "service/user_service.h"

SettingsActions SettingsActions::production()
{
    SettingsActions actions;
    actions.currentUser = [] { return UserService::instance().getCurrentUser(); };
    actions.logout = [] { return RootProviders::ofRun().authenticated()->logout(); };
    return actions;
}
