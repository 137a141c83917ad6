/*
 * Small text helpers for colours, shortened strings, dates and name sorting; the dates and the
 * sorting follow the default QLocale.
 */
#include "text_format.h"

#include <QLocale>

namespace HexColor {
QString toHex(QRgb argb)
{
    const auto pair = [](int component) { return QStringLiteral("%1").arg(component, 2, 16, QLatin1Char('0')); };
    // Alpha comes last, unlike QColor's own "#AARRGGBB" form, so the text must not be given to
    // QColor as it is.
    return QLatin1Char('#') + pair(qRed(argb)) + pair(qGreen(argb)) + pair(qBlue(argb)) + pair(qAlpha(argb));
}
} // namespace HexColor

namespace StringExtension {
QString limitLength(const QString &text, int limit)
{
    // The dots come on top of the limit: a limit of 50 can give 53 units.
    if (text.size() > limit)
        return text.left(limit) + QStringLiteral("...");
    return text;
}

QString capitalize(const QString &text)
{
    if (text.isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1).toLower();
}
} // namespace StringExtension

namespace DateText {
QString highlightTime(const QDateTime &at)
{
    if (!at.isValid())
        return {};
    const QLocale locale;
    QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    // "M/d/yy" becomes "M/d/yyyy". Without the check, a format that already has "yyyy" would have
    // both its halves doubled.
    if (!dateFormat.contains(QLatin1String("yyyy")))
        dateFormat.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return locale.toString(at.date(), dateFormat) + u' ' + locale.toString(at.time(), QLocale::ShortFormat);
}
} // namespace DateText

QCollator NameOrder::collator()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    return collator;
}
