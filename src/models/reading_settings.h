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

// How the book reader page sets the text besides its font and size: the space between
// lines, the margins around the text and whether it may show two columns side by side
// when the window is wide enough. Kept beside the reading settings, under its own key.
struct ReadingLayout
{
    Q_GADGET
    Q_PROPERTY(double lineHeight MEMBER lineHeight)
    Q_PROPERTY(QString margins MEMBER margins)
    Q_PROPERTY(int columns MEMBER columns)

public:
    static constexpr double minLineHeight = 1.2;
    static constexpr double maxLineHeight = 2.0;

    double lineHeight = 1.5;                   // minLineHeight to maxLineHeight
    QString margins = QStringLiteral("medium"); // "narrow", "medium" or "wide"
    int columns = 2;                           // at most this many: 1 or 2

    // Every member required and within its values; anything else gives nothing.
    static std::optional<ReadingLayout> fromJson(const QJsonObject &json);
    // {"lineHeight":1.5,"margins":"medium","columns":2} in this member order.
    OrderedJson toJson() const;

    friend bool operator==(const ReadingLayout &, const ReadingLayout &) = default;
};

Q_DECLARE_METATYPE(ReadingSettings)
Q_DECLARE_METATYPE(ReadingLayout)
