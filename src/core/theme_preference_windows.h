#pragma once

#include <cstdint>
#include <optional>

// The apps' light or dark preference as Windows keeps it, without Qt: the
// AppsUseLightTheme value under HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize
// (0 dark, anything else light) and the message that announces its changes.
namespace WindowsThemePreference {

// true: dark, false: light; nothing when the value is absent (older Windows) or unreadable.
std::optional<bool> readPrefersDark();

// Whether a window message is WM_SETTINGCHANGE naming "ImmersiveColorSet", which Windows
// broadcasts when the apps' theme changes.
bool isChangeMessage(unsigned message, std::intptr_t lParam);

} // namespace WindowsThemePreference
