#pragma once

#include "models/reading_settings.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The reading settings sheet's working copy: made from the given settings once, changed
// by the slider and the drop-down, handed back whole (font unchanged) on Save.
class BottomSheetWidgetState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ReadingSettings initial READ initial WRITE setInitial NOTIFY settingsChanged)
    Q_PROPERTY(ReadingSettings settings READ settings NOTIFY settingsChanged)
    Q_PROPERTY(double fontSize READ fontSize WRITE setFontSize NOTIFY settingsChanged)
    Q_PROPERTY(QString theme READ theme WRITE setTheme NOTIFY settingsChanged)
    // The drop-down's entry for the theme: 0 "Light", 1 "Dark", -1 for anything else.
    Q_PROPERTY(int themeIndex READ themeIndex NOTIFY settingsChanged)
    // The slider's value label: the size rounded down, in decimal.
    Q_PROPERTY(QString fontSizeLabel READ fontSizeLabel NOTIFY settingsChanged)

public:
    using QObject::QObject;

    ReadingSettings initial() const { return m_settings; }
    // Takes the copy the first time only: later changes of the source do not reach it.
    void setInitial(const ReadingSettings &settings);
    ReadingSettings settings() const { return m_settings; }
    double fontSize() const { return m_settings.fontSize; }
    void setFontSize(double size);
    QString theme() const { return m_settings.theme; }
    void setTheme(const QString &theme);
    int themeIndex() const;
    QString fontSizeLabel() const;

    Q_INVOKABLE QString themeValue(int index) const;

signals:
    void settingsChanged();

private:
    ReadingSettings m_settings;
    bool m_copied = false;
};
