/*
 * Binds the settings actions to the process's root objects through lambdas that look each object
 * up when called, so production() itself needs none of them yet.
 */
#include "settings_actions.h"

#include "provider/authenticated_provider.h"
#include "provider/root_objects.h"
#include "service/cache/s3_cache_manager.h"
#include "service/user_service.h"

SettingsActions SettingsActions::production()
{
    SettingsActions actions;
    actions.currentUser = [] { return RootObjects::users().getCurrentUser(); };
    actions.logout = [] { return RootObjects::authenticated()->logout(); };
    actions.keptBytes = [] { return RootObjects::cache()->keptBytes(); };
    actions.removeKept = [] { RootObjects::cache()->removeAll(); };
    return actions;
}
