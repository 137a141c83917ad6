#include "system_theme.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QSettings>
#include <windows.h>

namespace {
std::optional<bool> readPreference()
{
    const QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    const QVariant light = personalize.value(QStringLiteral("AppsUseLightTheme"));
    if (!light.isValid())
        return std::nullopt;
    return light.toInt() == 0;
}
} // namespace

// Windows announces a change of the apps' theme with WM_SETTINGCHANGE "ImmersiveColorSet".
struct SystemTheme::Platform : QAbstractNativeEventFilter
{
    explicit Platform(SystemTheme *theme) : m_theme(theme) {}

    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_SETTINGCHANGE && msg->lParam
            && QString::fromWCharArray(reinterpret_cast<const wchar_t *>(msg->lParam)) == QLatin1String("ImmersiveColorSet"))
            m_theme->setPrefersDark(readPreference());
        return false;
    }

    SystemTheme *m_theme;
};

SystemTheme::~SystemTheme()
{
    if (m_platform && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(m_platform);
    delete m_platform;
}

void SystemTheme::follow()
{
    m_prefersDark = readPreference();
    m_platform = new Platform(this);
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(m_platform);
}
