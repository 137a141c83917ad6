#pragma once

#include "models/reading_settings.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The reading settings sheet's working copy: made from the given settings and layout once,
// changed by the sheet's controls, handed back whole on Save.
class BottomSheetWidgetState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ReadingSettings initial READ initial WRITE setInitial NOTIFY settingsChanged)
    Q_PROPERTY(ReadingLayout initialLayout READ layout WRITE setInitialLayout NOTIFY settingsChanged)
    Q_PROPERTY(ReadingSettings settings READ settings NOTIFY settingsChanged)
    Q_PROPERTY(ReadingLayout layout READ layout NOTIFY settingsChanged)
    Q_PROPERTY(double fontSize READ fontSize WRITE setFontSize NOTIFY settingsChanged)
    Q_PROPERTY(QString theme READ theme WRITE setTheme NOTIFY settingsChanged)
    // The drop-down's entry for the theme: 0 "Light", 1 "Dark", -1 for anything else.
    Q_PROPERTY(int themeIndex READ themeIndex NOTIFY settingsChanged)
    // The slider's value label: the size rounded down, in decimal.
    Q_PROPERTY(QString fontSizeLabel READ fontSizeLabel NOTIFY settingsChanged)
    // The faces offered: the book's own, serif, sans-serif, and OpenDyslexic where this
    // computer has it; fontIndex is the working copy's (-1: a face not offered here).
    Q_PROPERTY(QStringList fontChoices READ fontChoices CONSTANT)
    Q_PROPERTY(int fontIndex READ fontIndex WRITE setFontIndex NOTIFY settingsChanged)
    Q_PROPERTY(double lineHeight READ lineHeight WRITE setLineHeight NOTIFY settingsChanged)
    Q_PROPERTY(QString lineHeightLabel READ lineHeightLabel NOTIFY settingsChanged)
    // 0 narrow, 1 medium, 2 wide.
    Q_PROPERTY(int marginsIndex READ marginsIndex WRITE setMarginsIndex NOTIFY settingsChanged)
    Q_PROPERTY(bool twoColumns READ twoColumns WRITE setTwoColumns NOTIFY settingsChanged)

public:
    // The face names the reader page is given, by fontChoices' entry. The default,
    // "Literata", keeps the book's own faces and sets Literata where the book names none.
    static QStringList fontNames(bool withDyslexicFace);

    explicit BottomSheetWidgetState(QObject *parent = nullptr);
    // For tests: whether OpenDyslexic is offered, instead of asking the font database.
    BottomSheetWidgetState(bool withDyslexicFace, QObject *parent);

    ReadingSettings initial() const { return m_settings; }
    // Each takes the copy the first time only: later changes of the source do not reach it.
    void setInitial(const ReadingSettings &settings);
    void setInitialLayout(const ReadingLayout &layout);
    ReadingSettings settings() const { return m_settings; }
    ReadingLayout layout() const { return m_layout; }
    double fontSize() const { return m_settings.fontSize; }
    void setFontSize(double size);
    QString theme() const { return m_settings.theme; }
    void setTheme(const QString &theme);
    int themeIndex() const;
    QString fontSizeLabel() const;
    QStringList fontChoices() const;
    int fontIndex() const { return int(m_fontNames.indexOf(m_settings.font)); }
    void setFontIndex(int index);
    double lineHeight() const { return m_layout.lineHeight; }
    void setLineHeight(double height);
    QString lineHeightLabel() const { return QString::number(m_layout.lineHeight, 'f', 1); }
    int marginsIndex() const;
    void setMarginsIndex(int index);
    bool twoColumns() const { return m_layout.columns == 2; }
    void setTwoColumns(bool two);

    Q_INVOKABLE QString themeValue(int index) const;

signals:
    void settingsChanged();

private:
    QStringList m_fontNames;
    ReadingSettings m_settings;
    ReadingLayout m_layout;
    bool m_copied = false;
    bool m_layoutCopied = false;
};
