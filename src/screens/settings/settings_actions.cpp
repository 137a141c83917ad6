#include "settings_actions.h"

#include "provider/authenticated_provider.h"
#include "provider/root_objects.h"
#include "service/user_service.h"

SettingsActions SettingsActions::production()
{
    SettingsActions actions;
    actions.currentUser = [] { return RootObjects::users().getCurrentUser(); };
    actions.logout = [] { return RootObjects::authenticated()->logout(); };
    return actions;
}
