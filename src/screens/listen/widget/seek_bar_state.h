#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The seek bar's state: the player's position, buffered position and duration (each 0
// until known), and a drag in progress, which the playing-position slider follows
// instead of the player until it ends; only then is changeEnd emitted (whole ms).
class SeekBarState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qint64 duration READ duration WRITE setDuration NOTIFY changed)
    Q_PROPERTY(qint64 position READ position WRITE setPosition NOTIFY changed)
    Q_PROPERTY(qint64 bufferedPosition READ bufferedPosition WRITE setBufferedPosition NOTIFY changed)
    Q_PROPERTY(double sliderMaximum READ sliderMaximum NOTIFY changed)
    Q_PROPERTY(double bufferedValue READ bufferedValue NOTIFY changed)
    Q_PROPERTY(double positionValue READ positionValue NOTIFY changed)
    Q_PROPERTY(bool dragging READ dragging NOTIFY changed)
    Q_PROPERTY(QString positionText READ positionText NOTIFY changed)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)

public:
    using QObject::QObject;

    // hours:minutes:seconds, or minutes:seconds under an hour ("1:01:23", "01:23"); a
    // negative time is written whole, with its sign and microseconds.
    static QString timeText(qint64 milliseconds);

    qint64 duration() const { return m_duration; }
    qint64 position() const { return m_position; }
    qint64 bufferedPosition() const { return m_buffered; }
    void setDuration(qint64 value);
    void setPosition(qint64 value);
    void setBufferedPosition(qint64 value);

    double sliderMaximum() const { return double(m_duration); }
    double bufferedValue() const;
    double positionValue() const;
    bool dragging() const { return m_dragValue.has_value(); }
    QString positionText() const { return timeText(m_position); }
    QString remainingText() const { return timeText(m_duration - m_position); }

    Q_INVOKABLE void drag(double value);
    Q_INVOKABLE void endDrag();

signals:
    void changed();
    void changeEnd(qint64 positionMs);

private:
    qint64 m_duration = 0;
    qint64 m_position = 0;
    qint64 m_buffered = 0;
    std::optional<double> m_dragValue;
};
