/*
 * Holds the seek bar's values and decides whether the slider follows the player or the user. The
 * setters take the player's side, drag() and endDrag() the user's. One changed signal serves all
 * the properties, so each setter drops an equal value to spare the bindings a needless update.
 */
#include "seek_bar_state.h"

#include <QRegularExpression>

#include <cmath>

QString SeekBarState::timeText(qint64 milliseconds)
{
    // The whole form: hours, two-digit minutes and seconds, six-digit microseconds.
    const bool negative = milliseconds < 0;
    const qint64 magnitude = negative ? -milliseconds : milliseconds;
    const QString whole = QStringLiteral("%1%2:%3:%4.%5")
                              .arg(negative ? QStringLiteral("-") : QString())
                              .arg(magnitude / 3600000)
                              .arg((magnitude / 60000) % 60, 2, 10, QLatin1Char('0'))
                              .arg((magnitude / 1000) % 60, 2, 10, QLatin1Char('0'))
                              .arg((magnitude % 1000) * 1000, 6, 10, QLatin1Char('0'));
    if (negative)
        return whole;
    // Hours stay only if they are not zero, and the fraction goes: 3683000 ms is "1:01:23.000000"
    // and gives "1:01:23", while 83000 ms is "0:01:23.000000" and gives "01:23".
    static const QRegularExpression shortForm(QStringLiteral("((^0*[1-9]\\d*:)?\\d{2}:\\d{2})\\.\\d+$"));
    const QRegularExpressionMatch match = shortForm.match(whole);
    return match.hasMatch() ? match.captured(1) : whole;
}

void SeekBarState::setDuration(qint64 value)
{
    if (value == m_duration)
        return;
    m_duration = value;
    emit changed();
}

void SeekBarState::setPosition(qint64 value)
{
    if (value == m_position)
        return;
    m_position = value;
    emit changed();
}

void SeekBarState::setBufferedPosition(qint64 value)
{
    if (value == m_buffered)
        return;
    m_buffered = value;
    emit changed();
}

double SeekBarState::bufferedValue() const
{
    return double(std::min(m_buffered, m_duration));
}

double SeekBarState::positionValue() const
{
    // Capped at the slider's maximum, so it stays 0 until a duration is known.
    return std::min(m_dragValue.value_or(double(m_position)), double(m_duration));
}

void SeekBarState::drag(double value)
{
    m_dragValue = value;
    emit changed();
}

void SeekBarState::endDrag()
{
    if (!m_dragValue)
        return;
    const qint64 target = qint64(std::llround(*m_dragValue));
    // Cleared before the signals, so their listeners already see dragging as false; the target was
    // saved above for changeEnd.
    m_dragValue.reset();
    emit changed();
    emit changeEnd(target);
}
