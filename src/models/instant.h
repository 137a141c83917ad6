#pragma once

#include <QDateTime>
#include <QString>
#include <compare>
#include <optional>

// A point in time with microsecond precision, as the library API writes it.
// Keeps the zone it was read with (UTC, an offset, or local time) for display.
class Instant
{
public:
    Instant() = default;
    Instant(QDateTime dateTime, int extraMicros = 0);

    // ISO 8601 date-time: a zone designator ("Z" or an offset) names the instant;
    // without one the text is local time. Fractions beyond microseconds are dropped.
    static std::optional<Instant> parse(const QString &text);

    const QDateTime &dateTime() const { return m_dateTime; }
    qint64 toEpochMicros() const;
    bool isValid() const { return m_dateTime.isValid(); }
    // ISO 8601 with milliseconds, microseconds only when not zero, "Z" for UTC.
    QString toIsoString() const;

    friend bool operator==(const Instant &a, const Instant &b) { return a.toEpochMicros() == b.toEpochMicros(); }
    friend std::strong_ordering operator<=>(const Instant &a, const Instant &b)
    {
        return a.toEpochMicros() <=> b.toEpochMicros();
    }

private:
    QDateTime m_dateTime;  // millisecond part
    int m_extraMicros = 0; // 0..999 below the millisecond
};
