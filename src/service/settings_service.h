#pragma once

#include "models/reading_settings.h"

#include <QHash>
#include <QObject>
#include <memory>

class PreferencesStore;

namespace ThemeModes {
Q_NAMESPACE
// In this order: follow the operating system, always light, always dark.
enum class ThemeMode { system, light, dark };
Q_ENUM_NS(ThemeMode)
} // namespace ThemeModes
using ThemeModes::ThemeMode;

// Knows the keys, encodings and defaults of the device-local settings. Keeps no values:
// every read goes to the preferences store. A stored value that cannot be used reads as
// absent and gives the default.
class SettingsService
{
public:
    static constexpr auto themeModeKey = "themeMode";
    static constexpr auto eInkModeKey = "eInkMode";
    static constexpr auto readingSettingsKey = "readingSettings";
    static constexpr auto pinpointDeviceTokenKey = "pinpointDeviceToken";
    static constexpr auto libraryOrderKey = "libraryOrder";
    static constexpr auto libraryKindKey = "libraryKind";
    static constexpr auto readingLayoutKey = "readingLayout";
    static constexpr auto documentZoomKey = "documentZoom";
    // The documents whose zoom is kept, the latest changed first; older ones are forgotten.
    static constexpr int keptDocumentZooms = 200;

    explicit SettingsService(std::shared_ptr<PreferencesStore> store);

    ThemeMode themeMode() const;
    bool eInkMode() const;
    ReadingSettings readingSettings() const;
    ReadingLayout readingLayout() const;
    // The zoom the user left each document at, by file name.
    QHash<QString, double> documentZooms() const;
    // How the library tab orders and filters its grid: names its screen knows ("title",
    // "books"), empty when never chosen.
    QString libraryOrder() const;
    QString libraryKind() const;
    // Made and written on first use: a random UUID identifying this installation.
    QString pinpointDeviceToken();

    // These throw PreferencesError when the store refuses the write.
    void updateThemeMode(ThemeMode mode);
    void updateEInkMode(bool value);
    void updateReadingSettings(const ReadingSettings &settings);
    void updateReadingLayout(const ReadingLayout &layout);
    void updateDocumentZoom(const QString &fileName, double zoom);
    void updateLibraryView(const QString &order, const QString &kind);

    static QString themeModeText(ThemeMode mode); // "ThemeMode.dark"
    static QString themeModeName(ThemeMode mode); // "dark"

private:
    std::shared_ptr<PreferencesStore> m_store;
};
