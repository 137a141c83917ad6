/*
 * Keeps the sheet's working copy and translates between its stored values and the indexes and
 * labels of the controls. setInitial() and setInitialLayout() each fill their own half once, in
 * either order, and the other setters edit it, returning early when the value is already held. One
 * signal covers both halves, so bindings to either are read again after a change.
 */
#include "bottom_sheet_state.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>

namespace {
const QString kDyslexicFace = QStringLiteral("OpenDyslexic");
// The position here is the index that marginsIndex() and setMarginsIndex() use, so reordering
// changes what a control's entry stores.
const QStringList kMargins{QStringLiteral("narrow"), QStringLiteral("medium"), QStringLiteral("wide")};
} // namespace

QStringList BottomSheetWidgetState::fontNames(bool withDyslexicFace)
{
    QStringList names{QStringLiteral("Literata"), QStringLiteral("serif"), QStringLiteral("sans-serif")};
    if (withDyslexicFace)
        names.append(kDyslexicFace);
    return names;
}

namespace {
// Without an application, or with a plain QCoreApplication, the cast gives null and the font query
// is skipped; the face then counts as absent.
bool hasDyslexicFace()
{
    // The font database needs a GUI application.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) &&
           QFontDatabase::families().contains(kDyslexicFace);
}
} // namespace

BottomSheetWidgetState::BottomSheetWidgetState(QObject *parent)
    : BottomSheetWidgetState(hasDyslexicFace(), parent)
{
}

BottomSheetWidgetState::BottomSheetWidgetState(bool withDyslexicFace, QObject *parent)
    : QObject(parent), m_fontNames(fontNames(withDyslexicFace))
{
}

QStringList BottomSheetWidgetState::fontChoices() const
{
    // Runs parallel to fontNames(): entry 0 reads "Book's own" and stores "Literata". A face added
    // to one list needs the same place in the other.
    QStringList labels{QStringLiteral("Book's own"), QStringLiteral("Serif"), QStringLiteral("Sans-serif")};
    if (m_fontNames.contains(kDyslexicFace))
        labels.append(kDyslexicFace);
    return labels;
}

void BottomSheetWidgetState::setInitial(const ReadingSettings &settings)
{
    if (m_copied)
        return;
    m_copied = true;
    // Takes over font, size and theme by name; anything else the source held would not be carried
    // along.
    m_settings = ReadingSettings{settings.font, settings.fontSize, settings.theme};
    emit settingsChanged();
}

void BottomSheetWidgetState::setInitialLayout(const ReadingLayout &layout)
{
    if (m_layoutCopied)
        return;
    m_layoutCopied = true;
    m_layout = layout;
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

void BottomSheetWidgetState::setFontIndex(int index)
{
    // An index outside the list, such as the -1 that fontIndex() gives for an unlisted face,
    // leaves the stored face as it is.
    if (index < 0 || index >= m_fontNames.size() || m_fontNames.at(index) == m_settings.font)
        return;
    m_settings.font = m_fontNames.at(index);
    emit settingsChanged();
}

void BottomSheetWidgetState::setLineHeight(double height)
{
    // Tenths, within the layout's bounds: a slider's value never carries a float's tail.
    const double rounded = std::clamp(std::round(height * 10) / 10, ReadingLayout::minLineHeight,
                                      ReadingLayout::maxLineHeight);
    // Compared after rounding: with 1.5 held, 1.52 becomes round(15.2) / 10 = 1.5 and no signal
    // goes out.
    if (rounded == m_layout.lineHeight)
        return;
    m_layout.lineHeight = rounded;
    emit settingsChanged();
}

int BottomSheetWidgetState::marginsIndex() const
{
    return int(kMargins.indexOf(m_layout.margins));
}

void BottomSheetWidgetState::setMarginsIndex(int index)
{
    if (index < 0 || index >= kMargins.size() || kMargins.at(index) == m_layout.margins)
        return;
    m_layout.margins = kMargins.at(index);
    emit settingsChanged();
}

void BottomSheetWidgetState::setTwoColumns(bool two)
{
    // twoColumns() is true for exactly 2, so passing false leaves any other stored count
    // untouched.
    if (twoColumns() == two)
        return;
    m_layout.columns = two ? 2 : 1;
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
    // Any index but 1 gives "light", including the -1 that themeIndex() returns for an unknown
    // theme.
    return index == 1 ? QStringLiteral("dark") : QStringLiteral("light");
}
