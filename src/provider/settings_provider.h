#pragma once

#include "service/settings_service.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The observable, in-memory copy of the device-local settings that every screen reads.
// Filled once by loadSettings(); afterwards it changes only through its update
// operations, which write through the service and then notify.
class SettingsProvider : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(ThemeModes::ThemeMode themeMode READ themeMode NOTIFY changed)
    Q_PROPERTY(bool eInkMode READ eInkMode NOTIFY changed)
    Q_PROPERTY(ReadingSettings readingSettings READ readingSettings NOTIFY changed)
    Q_PROPERTY(ReadingLayout readingLayout READ readingLayout NOTIFY changed)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY changed)

public:
    explicit SettingsProvider(std::shared_ptr<SettingsService> service, QObject *parent = nullptr);

    // QML reaches the application root's provider as a singleton.
    static SettingsProvider *create(QQmlEngine *, QJSEngine *);

    void loadSettings();

    bool isLoaded() const { return m_loaded; }
    ThemeMode themeMode() const;
    bool eInkMode() const;
    ReadingSettings readingSettings() const;
    ReadingLayout readingLayout() const;
    // The zoom the document was left at on this computer; nothing when never changed.
    std::optional<double> documentZoom(const QString &fileName) const;
    QString pinpointDeviceToken() const;
    QString libraryOrder() const { return m_libraryOrder; }
    QString libraryKind() const { return m_libraryKind; }

    // Throw PreferencesError when the write fails (the field has changed, nobody is told).
    void updateThemeMode(ThemeMode mode);
    void updateEInkMode(bool value);
    void updateReadingSettings(const ReadingSettings &settings);
    void updateReadingLayout(const ReadingLayout &layout);
    void updateDocumentZoom(const QString &fileName, double zoom);
    void updateLibraryView(const QString &order, const QString &kind);

signals:
    void changed();

private:
    std::shared_ptr<SettingsService> m_service;
    bool m_loaded = false;
    ThemeMode m_themeMode = ThemeMode::system;
    ReadingSettings m_readingSettings;
    ReadingLayout m_readingLayout;
    QHash<QString, double> m_documentZooms;
    QString m_pinpointDeviceToken;
    QString m_libraryOrder;
    QString m_libraryKind;
    bool m_eInkMode = false;
};
