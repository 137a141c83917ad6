/*
 * Owns the shared theme object and signals only real changes of the preference; where neither
 * Windows nor Linux code is built, follow() does nothing and the preference stays empty.
 */
#include "system_theme.h"

#include <QCoreApplication>

SystemTheme &SystemTheme::instance()
{
    // The application object must already exist: it becomes the parent and deletes this one.
    static SystemTheme *theme = new SystemTheme(QCoreApplication::instance());
    return *theme;
}

SystemTheme::SystemTheme(QObject *parent) : QObject(parent)
{
    follow();
}

void SystemTheme::setPrefersDark(std::optional<bool> dark)
{
    if (dark == m_prefersDark)
        return;
    m_prefersDark = dark;
    emit changed();
}

#if !defined(Q_OS_WIN) && !defined(Q_OS_LINUX)
struct SystemTheme::Platform {};
SystemTheme::~SystemTheme() = default;
void SystemTheme::follow() {}
#endif
