#include "reading_settings.h"

std::optional<ReadingSettings> ReadingSettings::fromJson(const QJsonObject &json)
{
    const QJsonValue font = json.value(QStringLiteral("font"));
    const QJsonValue fontSize = json.value(QStringLiteral("fontSize"));
    const QJsonValue theme = json.value(QStringLiteral("theme"));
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
