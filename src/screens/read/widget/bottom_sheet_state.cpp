#include "bottom_sheet_state.h"

#include <cmath>

void BottomSheetWidgetState::setInitial(const ReadingSettings &settings)
{
    if (m_copied)
        return;
    m_copied = true;
    m_settings = ReadingSettings{settings.font, settings.fontSize, settings.theme};
    emit settingsChanged();
}

void BottomSheetWidgetState::setFontSize(double size)
{
    if (m_settings.fontSize == size)
        return;
    m_settings.fontSize = size;
    emit settingsChanged();
}

void BottomSheetWidgetState::setTheme(const QString &theme)
{
    if (m_settings.theme == theme)
        return;
    m_settings.theme = theme;
    emit settingsChanged();
}

int BottomSheetWidgetState::themeIndex() const
{
    if (m_settings.theme == QLatin1String("light"))
        return 0;
    if (m_settings.theme == QLatin1String("dark"))
        return 1;
    return -1;
}

QString BottomSheetWidgetState::fontSizeLabel() const
{
    return QString::number(static_cast<long long>(std::floor(m_settings.fontSize)));
}

QString BottomSheetWidgetState::themeValue(int index) const
{
    return index == 1 ? QStringLiteral("dark") : QStringLiteral("light");
}
