#pragma once

#include <QObject>
#include <optional>

// The operating system's light or dark preference, where the platform tells it: the
// AppsUseLightTheme setting on Windows, the desktop portal's colour scheme on Linux.
// Follows its changes. Elsewhere nothing is known and the palette decides.
// Platform code: system_theme_windows.cpp, system_theme_linux.cpp.
class SystemTheme : public QObject
{
    Q_OBJECT

public:
    static SystemTheme &instance();
    // Reads the preference now and starts following it.
    explicit SystemTheme(QObject *parent = nullptr);
    ~SystemTheme() override;

    // true: dark, false: light; nothing when the platform does not say.
    std::optional<bool> prefersDark() const { return m_prefersDark; }

signals:
    void changed();

private:
    void follow(); // implemented once per platform
    void setPrefersDark(std::optional<bool> dark);

    std::optional<bool> m_prefersDark;
    struct Platform;
    Platform *m_platform = nullptr;
};
