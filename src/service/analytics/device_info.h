#pragma once

#include <QString>
#include <optional>

// What analytics says about the device and the application.
struct DeviceInfo
{
    QString localeName;      // "en_GB"
    QString appVersion;      // QCoreApplication::applicationVersion()
    QString packageName;     // "com.korvel.korvel"
    QString platformName;    // as Platform names it: "windows", "android", ...
    QString platformVersion; // the operating system's version text
    std::optional<QString> make;  // Android only
    std::optional<QString> model; // Android only

    // This device, with the platform as Platform decides it (KORVEL_PLATFORM included).
    static DeviceInfo current();
};
