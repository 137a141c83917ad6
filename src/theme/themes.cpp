/*
 * Works out the colours and display flags of the user interface from the settings, the system's
 * theme preference and the application palette. Nothing is cached: each getter evaluates the
 * current state again. A single changed signal, raised by any of those three sources, tells users
 * of the object to read everything anew.
 */
#include "themes.h"

#include "core/platform.h"
#include "core/system_theme.h"
#include "provider/root_objects.h"
#include "provider/settings_provider.h"

#include <QEvent>
#include <QGuiApplication>
#include <QJSEngine>
#include <QPalette>

namespace {
// The default Material Design 3 colour schemes (no custom colours).
struct Scheme
{
    // Both schemes below are filled by position, so reordering or inserting a member here means
    // changing both lists alike.
    QColor primary, secondary, secondaryContainer, background, onBackground, surface, surfaceContainerHigh,
        onInverseSurface;
};

const Scheme lightScheme{QColor(0x67, 0x50, 0xa4), QColor(0x62, 0x5b, 0x71), QColor(0xe8, 0xde, 0xf8),
                         QColor(0xff, 0xfb, 0xfe), QColor(0x1c, 0x1b, 0x1f), QColor(0xff, 0xfb, 0xfe),
                         QColor(0xec, 0xe6, 0xf0), QColor(0xf4, 0xef, 0xf4)};
const Scheme darkScheme{QColor(0xd0, 0xbc, 0xff), QColor(0xcc, 0xc2, 0xdc), QColor(0x4a, 0x44, 0x58),
                        QColor(0x1c, 0x1b, 0x1f), QColor(0xe6, 0xe1, 0xe5), QColor(0x1c, 0x1b, 0x1f),
                        QColor(0x2b, 0x29, 0x30), QColor(0x31, 0x30, 0x33)};
} // namespace

Themes::Themes(QObject *parent) : QObject(parent)
{
    if (SettingsProvider *settings = RootObjects::settings())
        connect(settings, &SettingsProvider::changed, this, &Themes::changed);
    connect(&SystemTheme::instance(), &SystemTheme::changed, this, &Themes::changed);
    // A filter on the application object sees events for the other objects too, hence the test on
    // the watched object in eventFilter().
    qGuiApp->installEventFilter(this);
}

bool Themes::eventFilter(QObject *watched, QEvent *event)
{
    // The system's light or dark preference may have changed.
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange)
        emit changed();
    return QObject::eventFilter(watched, event);
}

Themes *Themes::create(QQmlEngine *, QJSEngine *)
{
    static Themes *themes = new Themes(qGuiApp);
    // Without this the QML engine could take ownership and delete an object that the static
    // pointer and the application still refer to.
    QJSEngine::setObjectOwnership(themes, QJSEngine::CppOwnership);
    return themes;
}

bool Themes::isDark() const
{
    SettingsProvider *settings = RootObjects::settings();
    // Until the settings are loaded the mode counts as system, so the colours may change once
    // loading ends.
    const ThemeMode mode = settings && settings->isLoaded() ? settings->themeMode() : ThemeMode::system;
    if (mode != ThemeMode::system)
        return mode == ThemeMode::dark;
    if (const auto dark = SystemTheme::instance().prefersDark())
        return *dark;
    // Last resort when the system states no preference. Lightness runs from 0 to 255: a window
    // colour of (28, 27, 31) has lightness 29 and counts as dark, white has 255 and counts as
    // light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

int Themes::materialTheme() const
{
    return isDark() ? 1 : 0;
}

bool Themes::isEInk() const
{
    SettingsProvider *settings = RootObjects::settings();
    return settings && settings->isLoaded() && settings->eInkMode();
}

bool Themes::pageTransitions() const
{
    // Transitions stop only when both conditions hold; e-ink mode on a desktop system keeps them.
    return !(isEInk() && Platform::current() == Platform::Os::Android);
}

// Defines one getter per role, choosing the scheme at each call. The role name and the scheme
// member may differ, as highlight reads secondaryContainer.
#define KORVEL_ROLE(name, member)                                                                                   \
    QColor Themes::name() const { return (isDark() ? darkScheme : lightScheme).member; }
KORVEL_ROLE(primary, primary)
KORVEL_ROLE(secondary, secondary)
KORVEL_ROLE(highlight, secondaryContainer)
KORVEL_ROLE(background, background)
KORVEL_ROLE(onBackground, onBackground)
KORVEL_ROLE(dialogBackground, surfaceContainerHigh)
KORVEL_ROLE(surface, surface)
KORVEL_ROLE(onInverseSurface, onInverseSurface)
#undef KORVEL_ROLE
