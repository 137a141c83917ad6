#pragma once

#include "core/ordered_json.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <optional>

// What the book reader page is told about the text: font, size and colour theme.
struct ReadingSettings
{
    Q_GADGET
    Q_PROPERTY(QString font MEMBER font)
    Q_PROPERTY(double fontSize MEMBER fontSize)
    Q_PROPERTY(QString theme MEMBER theme)

public:
    QString font = QStringLiteral("Literata");
    double fontSize = 16.0;
    QString theme = QStringLiteral("light"); // "light" or "dark"

    // All three members are required with their types; anything else gives nothing.
    static std::optional<ReadingSettings> fromJson(const QJsonObject &json);
    // {"font":…,"fontSize":16.0,"theme":…} in this member order.
    OrderedJson toJson() const;

    friend bool operator==(const ReadingSettings &, const ReadingSettings &) = default;
};

Q_DECLARE_METATYPE(ReadingSettings)
