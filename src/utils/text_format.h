#pragma once

#include <QCollator>
#include <QColor>
#include <QDateTime>
#include <QString>

namespace HexColor {
// "#" then red, green, blue and alpha as lower-case hex pairs: opaque yellow is "#ffeb3bff".
QString toHex(QRgb argb);
inline QString toHex(const QColor &color) { return toHex(color.rgba()); }
} // namespace HexColor

namespace StringExtension {
// The first `limit` UTF-16 units followed by "..." when the text is longer; else the text.
QString limitLength(const QString &text, int limit = 50);
// First character upper case, the rest lower case: "dark" and "DARK" give "Dark".
QString capitalize(const QString &text);
} // namespace StringExtension

namespace NameOrder {
// Compares names as a reader sorts them: by the user's language, letter case aside,
// numbers by value ("Chapter 2" before "Chapter 10"); English rules where the
// environment names no language (the C locale, which compares code points only).
QCollator collator();
} // namespace NameOrder

namespace DateText {
// When a highlight was made, as its cards show it: the locale's numeric date with the
// whole year ("yMd": 12/16/2026, 16/12/2026) and its hour and minute ("jm"), in the zone
// `at` carries. Empty for an invalid time.
QString highlightTime(const QDateTime &at);
} // namespace DateText
