/*
 * Converts the reader's text settings and page layout to and from JSON. Both readers answer bad
 * input with nothing instead of throwing, and never return a partly filled value, so the caller
 * decides what to use in its place.
 */
#include "reading_settings.h"

#include <QStringList>

std::optional<ReadingSettings> ReadingSettings::fromJson(const QJsonObject &json)
{
    const QJsonValue font = json.value(QStringLiteral("font"));
    const QJsonValue fontSize = json.value(QStringLiteral("fontSize"));
    const QJsonValue theme = json.value(QStringLiteral("theme"));
    // Only the types are tested; unlike the layout below, the values are taken as they come.
    if (!font.isString() || !fontSize.isDouble() || !theme.isString())
        return std::nullopt;
    return ReadingSettings{font.toString(), fontSize.toDouble(), theme.toString()};
}

OrderedJson ReadingSettings::toJson() const
{
    return OrderedJson::object({{QStringLiteral("font"), font},
                                {QStringLiteral("fontSize"), OrderedJson::real(fontSize)},
                                {QStringLiteral("theme"), theme}});
}

std::optional<ReadingLayout> ReadingLayout::fromJson(const QJsonObject &json)
{
    const QJsonValue lineHeight = json.value(QStringLiteral("lineHeight"));
    const QJsonValue margins = json.value(QStringLiteral("margins"));
    const QJsonValue columns = json.value(QStringLiteral("columns"));
    static const QStringList kMargins{QStringLiteral("narrow"), QStringLiteral("medium"), QStringLiteral("wide")};
    if (!lineHeight.isDouble() || !margins.isString() || !columns.isDouble())
        return std::nullopt;
    const double height = lineHeight.toDouble();
    // The range test is a negated positive so that NaN, which fails both comparisons, is turned
    // down. Columns are compared as a double, so 1.5 is refused before toInt is reached.
    if (!(height >= minLineHeight && height <= maxLineHeight) || !kMargins.contains(margins.toString()) ||
        (columns.toDouble() != 1 && columns.toDouble() != 2))
        return std::nullopt;
    return ReadingLayout{height, margins.toString(), columns.toInt()};
}

OrderedJson ReadingLayout::toJson() const
{
    return OrderedJson::object({{QStringLiteral("lineHeight"), OrderedJson::real(lineHeight)},
                                {QStringLiteral("margins"), margins},
                                {QStringLiteral("columns"), QJsonValue(columns)}});
}
