/*
 * Turns the choice made on the theme screen into a write through SettingsProvider. It keeps no
 * copy of the mode, and a refused write is logged and shown to the user.
 */
#include "theme_screen_state.h"

#include "core/logging.h"
#include "core/platform.h"
#include "core/preferences_store.h"
#include "core/snack_bar.h"
#include "provider/root_objects.h"
#include "provider/settings_provider.h"

ThemeScreenState::ThemeScreenState(QObject *parent)
    : ThemeScreenState(RootObjects::settings(), parent)
{
}

ThemeScreenState::ThemeScreenState(SettingsProvider *settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
}

QString ThemeScreenState::systemDescription()
{
    return QStringLiteral("Based on ") + Platform::currentName() + QStringLiteral(" theme");
}

void ThemeScreenState::choose(int mode)
{
    // The number comes from QML unchecked, so the range is tested before the cast to ThemeMode. A
    // value such as 3 is ignored without a message, as is any choice when there are no settings.
    if (!m_settings || mode < 0 || mode > 2)
        return;
    try {
        m_settings->updateThemeMode(static_cast<ThemeMode>(mode));
    } catch (const PreferencesError &e) {
        qCWarning(lcSettings) << "Theme mode not saved:" << e.what();
        SnackBar::instance().show(QStringLiteral("Failed to save the setting. Please try again later."));
    }
}
