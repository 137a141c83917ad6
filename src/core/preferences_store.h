#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>

// A write that the platform store refused (read-only file, full disk, ...).
class PreferencesError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The process-wide key-value store for device-local settings and the non-secret
// session entries: the registry on Windows, a .conf file on Linux, a plist on macOS.
// Reads come from memory; every write is flushed before it returns. A settings file is
// its owner's alone (0600), in a folder of the owner's alone (0700) when the store makes
// it or the folder is the app's own.
class PreferencesStore
{
public:
    // A handle on the application's own store (the application root opens one for the run).
    static std::shared_ptr<PreferencesStore> openOwn();
    // A store in its own INI file, for tests and tools.
    static std::shared_ptr<PreferencesStore> openFile(const QString &path);

    // ownFolder: the file's folder belongs to this app and is restricted even if it exists.
    explicit PreferencesStore(std::unique_ptr<QSettings> settings, bool ownFolder = false);

    // A value of another type than asked for reads as absent.
    std::optional<QString> getString(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    bool contains(const QString &key) const;
    QStringList keys() const;

    void setString(const QString &key, const QString &value);
    void setBool(const QString &key, bool value);
    void remove(const QString &key);

private:
    void flush();
    // The settings file (and its folder) made or restricted to the owner; not for the
    // registry.
    void keepPrivate(bool ownFolder);

    std::unique_ptr<QSettings> m_settings;
};
