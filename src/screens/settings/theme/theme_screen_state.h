#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class SettingsProvider;

// The theme screen: three choices that set the application's theme mode.
class ThemeScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString systemDescription READ systemDescription CONSTANT)

public:
    explicit ThemeScreenState(QObject *parent = nullptr);
    explicit ThemeScreenState(SettingsProvider *settings, QObject *parent = nullptr);

    // "Based on <os> theme", the OS name in lower case as the platform reports it.
    static QString systemDescription();

    // 0 system, 1 light, 2 dark. A write the store refuses is reported in the message bar.
    Q_INVOKABLE void choose(int mode);

private:
    QPointer<SettingsProvider> m_settings;
};
