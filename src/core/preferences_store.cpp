/*
 * Wraps a QSettings so that strings and booleans live under flat keys and a write that cannot be
 * stored is reported to the caller. Keys are escaped on the way in and unescaped when listed. The
 * setters and remove() end in flush(), which turns a failed sync into a PreferencesError. The
 * constructor sees to the file's permissions first, so they are handled before this class stores
 * anything.
 */
#include "preferences_store.h"

#include "logging.h"
#include "private_files.h"

#include <QFile>
#include <QFileInfo>

namespace {
// QSettings treats "/" and "\" as group separators; keys here are flat.
QString flatKey(const QString &key)
{
    // "a/b" becomes "a%2Fb"; left alone, QSettings would file it as key b inside group a.
    QString flat = key;
    flat.replace(QLatin1Char('/'), QStringLiteral("%2F")).replace(QLatin1Char('\\'), QStringLiteral("%5C"));
    return flat;
}

// Undoes flatKey() for listing: "a%2Fb" comes back as "a/b". The parameter is a copy because
// replace() edits in place.
QString originalKey(QString flat)
{
    return flat.replace(QStringLiteral("%2F"), QStringLiteral("/")).replace(QStringLiteral("%5C"), QStringLiteral("\\"));
}
} // namespace

std::shared_ptr<PreferencesStore> PreferencesStore::openOwn()
{
    // The default QSettings takes its location from the application's organization and application
    // names, so these must be set earlier. true has the folder restricted even if it already
    // exists.
    return std::make_shared<PreferencesStore>(std::make_unique<QSettings>(), true);
}

std::shared_ptr<PreferencesStore> PreferencesStore::openFile(const QString &path)
{
    return std::make_shared<PreferencesStore>(std::make_unique<QSettings>(path, QSettings::IniFormat));
}

PreferencesStore::PreferencesStore(std::unique_ptr<QSettings> settings, bool ownFolder)
    : m_settings(std::move(settings))
{
    keepPrivate(ownFolder);
}

void PreferencesStore::keepPrivate(bool ownFolder)
{
#if defined(Q_OS_WIN)
    if (m_settings->format() == QSettings::NativeFormat)
        return; // the registry
#endif
    const QString path = m_settings->fileName();
    if (path.isEmpty())
        return;
    // A failure here is logged and not thrown: the store stays usable with the permissions it has.
    if (!PrivateFiles::makeFolder(QFileInfo(path).path(), ownFolder))
        qCWarning(lcPreferences) << "The folder of the preferences store could not be made owner-only:"
                                 << QFileInfo(path).path();
    // Made empty and owner-only before the first write: each write replaces the file with a
    // copy that keeps these permissions.
    QFile file(path);
    // NewOnly refuses a file that appeared after the exists() check, so another process's settings
    // are not truncated.
    if (!file.exists() && !file.open(QIODevice::WriteOnly | QIODevice::NewOnly, PrivateFiles::kFile))
        qCWarning(lcPreferences) << "The preferences store could not be created:" << file.errorString();
    file.close();
    // Also covers a file that was there before, perhaps with wider permissions.
    if (file.exists() && !PrivateFiles::restrictFile(path))
        qCWarning(lcPreferences) << "The preferences store could not be made owner-only:" << path;
}

std::optional<QString> PreferencesStore::getString(const QString &key) const
{
    const QVariant value = m_settings->value(flatKey(key));
    // A missing key gives an invalid variant. The type is compared, not converted, so a stored
    // native boolean does not come back as the text "true".
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<bool> PreferencesStore::getBool(const QString &key) const
{
    const QVariant value = m_settings->value(flatKey(key));
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // Text-based backends (INI files) give booleans back as text.
    if (value.typeId() == QMetaType::QString) {
        // Only these exact spellings count; "True" or "1" reads as absent.
        const QString text = value.toString();
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

bool PreferencesStore::contains(const QString &key) const
{
    return m_settings->contains(flatKey(key));
}

QStringList PreferencesStore::keys() const
{
    QStringList result;
    for (const QString &key : m_settings->allKeys())
        result << originalKey(key);
    return result;
}

void PreferencesStore::setString(const QString &key, const QString &value)
{
    // setValue() may leave the change in memory; flush() pushes it to the store or throws.
    m_settings->setValue(flatKey(key), value);
    flush();
}

void PreferencesStore::setBool(const QString &key, bool value)
{
    m_settings->setValue(flatKey(key), value);
    flush();
}

void PreferencesStore::remove(const QString &key)
{
    m_settings->remove(flatKey(key));
    flush();
}

void PreferencesStore::flush()
{
    // sync() returns nothing, so the outcome has to be taken from status() afterwards.
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        const QString why = m_settings->status() == QSettings::AccessError ? QStringLiteral("access denied")
                                                                            : QStringLiteral("format error");
        qCWarning(lcPreferences) << "Could not write the preferences store" << m_settings->fileName() << why;
        throw PreferencesError(QStringLiteral("Could not write %1: %2").arg(m_settings->fileName(), why).toStdString());
    }
}
