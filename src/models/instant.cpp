/*
 * Parses ISO 8601 text into an instant and writes it back. QDateTime holds only milliseconds, so
 * the microseconds below them travel beside it, and comparison joins both parts through
 * toEpochMicros. The zone form that was read decides how the text ends when written.
 */
#include "instant.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <limits>

Instant::Instant(QDateTime dateTime, int extraMicros) : m_dateTime(std::move(dateTime)), m_extraMicros(extraMicros) {}

std::optional<Instant> Instant::parse(const QString &text)
{
    // Groups 1 to 3 are the date, 4 to 7 the time and fraction, 8 the zone. Missing time groups
    // convert to 0, so a bare "2024-03-05" is local midnight.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?\s?(Z|z|[+-]\d\d(?::?\d\d)?)?)?$)"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;

    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // Padding makes the digits count as microseconds: "5" becomes 500000, or 500 ms; "1234567"
    // becomes 123456, or 123 ms and 456 extra.
    const QString fraction = match.captured(7).left(6).leftJustified(6, QLatin1Char('0'));
    const int micros = fraction.toInt();
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), micros / 1000);
    // The pattern checks only digits; this turns down dates such as 30 February and hour 24.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    const QString zone = match.captured(8);
    QDateTime dateTime;
    if (zone.isEmpty()) {
        dateTime = QDateTime(date, time, Qt::LocalTime);
    } else if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) == 0) {
        dateTime = QDateTime(date, time, Qt::UTC);
    } else {
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        const QString digits = zone.mid(1).remove(QLatin1Char(':'));
        // "-05:30" gives -(5 * 3600 + 30 * 60) = -19800 seconds; "+02" has no minutes and gives
        // 7200.
        const int offset = sign * (digits.left(2).toInt() * 3600 + digits.mid(2, 2).toInt() * 60);
        dateTime = QDateTime(date, time, Qt::OffsetFromUTC, offset);
    }
    // Instants compare as microseconds since the epoch: a year so far away that they do not
    // fit in 64 bits (beyond about ±292,000) is not an instant the library can hold.
    constexpr qint64 kLimitMillis = std::numeric_limits<qint64>::max() / 1000 - 1;
    if (!dateTime.isValid() || qAbs(dateTime.toMSecsSinceEpoch()) > kLimitMillis)
        return std::nullopt;
    return Instant(dateTime, micros % 1000);
}

qint64 Instant::toEpochMicros() const
{
    // Adding holds before 1970 too: -1 ms with 400 extra is -600.
    return m_dateTime.toMSecsSinceEpoch() * 1000 + m_extraMicros;
}

QString Instant::toIsoString() const
{
    QString text = m_dateTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Padded to three digits, so 7 extra after ".123" gives ".123007".
    if (m_extraMicros != 0)
        text += QStringLiteral("%1").arg(m_extraMicros, 3, 10, QLatin1Char('0'));
    switch (m_dateTime.timeSpec()) {
    case Qt::UTC:
        text += QLatin1Char('Z');
        break;
    case Qt::OffsetFromUTC:
    case Qt::TimeZone: {
        const int offset = m_dateTime.offsetFromUtc();
        text += QStringLiteral("%1%2:%3")
                    .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                    .arg(qAbs(offset) / 3600, 2, 10, QLatin1Char('0'))
                    .arg(qAbs(offset) % 3600 / 60, 2, 10, QLatin1Char('0'));
        break;
    }
    // No designator is added, so parse reads the text as local time again.
    case Qt::LocalTime:
        break;
    }
    return text;
}
