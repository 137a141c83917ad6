/*
 * Reads the preference at start and again when a window message announces a theme change. follow()
 * installs Platform as an application-wide message filter, and the destructor takes it out before
 * deleting it.
 */
#include "system_theme.h"

#include "theme_preference_windows.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <windows.h>

// Windows announces a change of the apps' theme with WM_SETTINGCHANGE "ImmersiveColorSet".
struct SystemTheme::Platform : QAbstractNativeEventFilter
{
    explicit Platform(SystemTheme *theme) : m_theme(theme) {}

    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        const MSG *msg = static_cast<const MSG *>(message);
        // The message does not carry the new value, so it is read again; setPrefersDark() drops
        // repeats.
        if (WindowsThemePreference::isChangeMessage(msg->message, msg->lParam))
            m_theme->setPrefersDark(WindowsThemePreference::readPrefersDark());
        // false lets the message go on to its normal handling.
        return false;
    }

    SystemTheme *m_theme;
};

SystemTheme::~SystemTheme()
{
    // The application object may already be gone at shutdown.
    if (m_platform && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(m_platform);
    delete m_platform;
}

void SystemTheme::follow()
{
    m_prefersDark = WindowsThemePreference::readPrefersDark();
    m_platform = new Platform(this);
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(m_platform);
}
