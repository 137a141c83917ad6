/*
 * Serves the settings from memory, so reading one makes no call to the service. loadSettings()
 * must run before the getters that assert it; an update then sets the field, passes the value to
 * the service and, except for a document's zoom, emits changed(). That one signal stands for all
 * the properties, so a single change makes every QML binding to them evaluate again.
 */
#include "settings_provider.h"

#include "root_objects.h"

#include <QJSEngine>

SettingsProvider::SettingsProvider(std::shared_ptr<SettingsService> service, QObject *parent)
    : QObject(parent), m_service(std::move(service))
{
}

SettingsProvider *SettingsProvider::create(QQmlEngine *, QJSEngine *)
{
    SettingsProvider *provider = RootObjects::settings();
    // RootObjects::settings() lets null through, so the check that QML needs is made here.
    if (!provider)
        qFatal("QML asked for the settings before the application root handed them over");
    // The QML engine takes ownership of what a singleton factory returns unless told otherwise,
    // and would delete an object that the root made.
    QJSEngine::setObjectOwnership(provider, QJSEngine::CppOwnership);
    return provider;
}

void SettingsProvider::loadSettings()
{
    m_themeMode = m_service->themeMode();
    m_readingSettings = m_service->readingSettings();
    m_readingLayout = m_service->readingLayout();
    m_documentZooms = m_service->documentZooms();
    m_pinpointDeviceToken = m_service->pinpointDeviceToken();
    m_eInkMode = m_service->eInkMode();
    m_libraryOrder = m_service->libraryOrder();
    m_libraryKind = m_service->libraryKind();
    // Set after the reads, so a first load that throws leaves isLoaded() false, and before the
    // signal, because a slot that reads a setting would otherwise hit the assertion.
    m_loaded = true;
    emit changed();
}

ThemeMode SettingsProvider::themeMode() const
{
    Q_ASSERT(m_loaded);
    return m_themeMode;
}

bool SettingsProvider::eInkMode() const
{
    Q_ASSERT(m_loaded);
    return m_eInkMode;
}

ReadingSettings SettingsProvider::readingSettings() const
{
    Q_ASSERT(m_loaded);
    return m_readingSettings;
}

ReadingLayout SettingsProvider::readingLayout() const
{
    Q_ASSERT(m_loaded);
    return m_readingLayout;
}

std::optional<double> SettingsProvider::documentZoom(const QString &fileName) const
{
    Q_ASSERT(m_loaded);
    const auto it = m_documentZooms.constFind(fileName);
    // A file with no entry gives nullopt rather than 0.0, so the caller can tell "never changed"
    // from a stored number.
    return it == m_documentZooms.cend() ? std::nullopt : std::optional(*it);
}

QString SettingsProvider::pinpointDeviceToken() const
{
    Q_ASSERT(m_loaded);
    return m_pinpointDeviceToken;
}

void SettingsProvider::updateThemeMode(ThemeMode mode)
{
    if (mode == m_themeMode)
        return;
    m_themeMode = mode;
    m_service->updateThemeMode(mode);
    emit changed();
}

void SettingsProvider::updateEInkMode(bool value)
{
    m_eInkMode = value;
    m_service->updateEInkMode(value);
    emit changed();
}

void SettingsProvider::updateReadingSettings(const ReadingSettings &settings)
{
    m_readingSettings = settings;
    m_service->updateReadingSettings(settings);
    emit changed();
}

void SettingsProvider::updateReadingLayout(const ReadingLayout &layout)
{
    m_readingLayout = layout;
    m_service->updateReadingLayout(layout);
    emit changed();
}

// Not announced: nothing shows the zoom of a document but its own screen, which set it.
void SettingsProvider::updateDocumentZoom(const QString &fileName, double zoom)
{
    m_documentZooms.insert(fileName, zoom);
    m_service->updateDocumentZoom(fileName, zoom);
}

void SettingsProvider::updateLibraryView(const QString &order, const QString &kind)
{
    // Skipped only when both match: a new kind with the same order still writes the pair and
    // notifies once.
    if (order == m_libraryOrder && kind == m_libraryKind)
        return;
    m_libraryOrder = order;
    m_libraryKind = kind;
    m_service->updateLibraryView(order, kind);
    emit changed();
}
