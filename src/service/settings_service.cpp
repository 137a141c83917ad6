/*
 * Translates between typed settings and the strings and flags that a PreferencesStore holds under
 * fixed keys. Each getter asks the store again and turns a missing or unusable value into a
 * default, while the update methods encode the value and let a refused write throw to the caller.
 * Structured settings are stored as JSON text. The default reading settings depend on the stored
 * theme mode, and the list of document zooms is read, rearranged and written back as a whole on
 * every change.
 */
#include "settings_service.h"

#include "core/logging.h"
#include "core/preferences_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QUuid>
#include <cmath>

namespace {
const QString key(const char *name)
{
    return QString::fromLatin1(name);
}
} // namespace

SettingsService::SettingsService(std::shared_ptr<PreferencesStore> store) : m_store(std::move(store)) {}

QString SettingsService::themeModeName(ThemeMode mode)
{
    // The name is the enumerator's own spelling, looked up through the meta-object. Renaming an
    // enumerator therefore changes the stored text, and values saved under the former name would
    // read as the default.
    return QString::fromLatin1(QMetaEnum::fromType<ThemeMode>().valueToKey(int(mode)));
}

QString SettingsService::themeModeText(ThemeMode mode)
{
    return QStringLiteral("ThemeMode.") + themeModeName(mode);
}

ThemeMode SettingsService::themeMode() const
{
    const auto stored = m_store->getString(key(themeModeKey));
    if (!stored)
        return ThemeMode::system;
    // The whole text has to equal one mode's encoding: "ThemeMode.dark" gives dark, while a bare
    // "dark" or a different letter case ends in system.
    for (ThemeMode mode : {ThemeMode::system, ThemeMode::light, ThemeMode::dark}) {
        if (*stored == themeModeText(mode))
            return mode;
    }
    return ThemeMode::system;
}

bool SettingsService::eInkMode() const
{
    return m_store->getBool(key(eInkModeKey)).value_or(false);
}

ReadingSettings SettingsService::readingSettings() const
{
    if (const auto stored = m_store->getString(key(readingSettingsKey))) {
        const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8());
        // doc.object() is empty when the text is not a JSON object, so fromJson() could still
        // succeed on it; the isObject() test keeps such a result from passing as stored settings.
        if (const auto settings = ReadingSettings::fromJson(doc.object()); doc.isObject() && settings)
            return *settings;
        qCWarning(lcSettings) << "Stored reading settings cannot be used; using the defaults";
    }
    const ThemeMode mode = themeMode();
    ReadingSettings defaults;
    // The system mode is not resolved here: it gives the light reading theme even on a dark
    // desktop. Only an explicit light or dark mode carries over by name.
    defaults.theme = mode == ThemeMode::system ? QStringLiteral("light") : themeModeName(mode);
    return defaults;
}

ReadingLayout SettingsService::readingLayout() const
{
    if (const auto stored = m_store->getString(key(readingLayoutKey))) {
        const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8());
        if (const auto layout = ReadingLayout::fromJson(doc.object()); doc.isObject() && layout)
            return *layout;
        qCWarning(lcSettings) << "The stored reading layout cannot be used; using the defaults";
    }
    return {};
}

namespace {
// Stored as [[fileName, zoom], …], the latest changed first.
QList<QPair<QString, double>> zoomList(const std::optional<QString> &stored)
{
    QList<QPair<QString, double>> list;
    if (!stored)
        return list;
    for (const QJsonValue &entry : QJsonDocument::fromJson(stored->toUtf8()).array()) {
        const QJsonArray pair = entry.toArray();
        const double zoom = pair.at(1).toDouble();
        if (pair.size() == 2 && pair.at(0).isString() && std::isfinite(zoom) && zoom > 0)
            list.append({pair.at(0).toString(), zoom});
    }
    return list;
}
} // namespace

QHash<QString, double> SettingsService::documentZooms() const
{
    QHash<QString, double> zooms;
    for (const auto &[fileName, zoom] : zoomList(m_store->getString(key(documentZoomKey))))
        zooms.insert(fileName, zoom);
    return zooms;
}

QString SettingsService::libraryOrder() const
{
    return m_store->getString(key(libraryOrderKey)).value_or(QString());
}

QString SettingsService::libraryKind() const
{
    return m_store->getString(key(libraryKindKey)).value_or(QString());
}

QString SettingsService::pinpointDeviceToken()
{
    // An empty stored token counts as none and is replaced.
    if (const auto stored = m_store->getString(key(pinpointDeviceTokenKey)); stored && !stored->isEmpty())
        return *stored;
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    try {
        // A refused write does not reach the caller, unlike in the update methods: it is logged
        // and the new token is still returned.
        m_store->setString(key(pinpointDeviceTokenKey), token);
    } catch (const PreferencesError &e) {
        qCWarning(lcSettings) << "The analytics device token could not be stored; it lasts for this run:" << e.what();
    }
    return token;
}

void SettingsService::updateThemeMode(ThemeMode mode)
{
    m_store->setString(key(themeModeKey), themeModeText(mode));
}

void SettingsService::updateEInkMode(bool value)
{
    m_store->setBool(key(eInkModeKey), value);
}

void SettingsService::updateReadingSettings(const ReadingSettings &settings)
{
    m_store->setString(key(readingSettingsKey), QString::fromUtf8(settings.toJson().toJson()));
}

void SettingsService::updateReadingLayout(const ReadingLayout &layout)
{
    m_store->setString(key(readingLayoutKey), QString::fromUtf8(layout.toJson().toJson()));
}

void SettingsService::updateDocumentZoom(const QString &fileName, double zoom)
{
    // The changed document starts the new list and its former entry is skipped below, so changing
    // b in a, b, c gives b, a, c.
    QJsonArray stored{QJsonArray{fileName, zoom}};
    for (const auto &[name, kept] : zoomList(m_store->getString(key(documentZoomKey)))) {
        // The size already counts the new entry, so at most 199 earlier ones follow it and those
        // at the end of the list drop out.
        if (name != fileName && stored.size() < keptDocumentZooms)
            stored.append(QJsonArray{name, kept});
    }
    m_store->setString(key(documentZoomKey), QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
}

void SettingsService::updateLibraryView(const QString &order, const QString &kind)
{
    m_store->setString(key(libraryOrderKey), order);
    m_store->setString(key(libraryKindKey), kind);
}
