/*
 * Reads the apps' theme value from the registry and recognises the message that announces its
 * change.
 */
#include "theme_preference_windows.h"

#include <cwchar>
#include <windows.h>

namespace WindowsThemePreference {

std::optional<bool> readPrefersDark()
{
    DWORD light = 0;
    DWORD size = sizeof(light);
    // The type flag makes a value that is not a DWORD fail, so it counts as no preference.
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return light == 0;
}

bool isChangeMessage(unsigned message, std::intptr_t lParam)
{
    // The order matters: lParam is read as text only for this message and only when it is not
    // null.
    return message == WM_SETTINGCHANGE && lParam
        && std::wcscmp(reinterpret_cast<const wchar_t *>(lParam), L"ImmersiveColorSet") == 0;
}

} // namespace WindowsThemePreference
