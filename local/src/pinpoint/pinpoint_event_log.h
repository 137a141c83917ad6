#pragma once

#include <QByteArray>
#include <QString>

#include <mutex>

// DIR/pinpoint-events.jsonl: one accepted PutEvents body per line. Each line is appended
// with a single write under a mutex (and O_APPEND), so concurrent requests never interleave
// and a reader sees whole lines only.
class PinpointEventLog
{
public:
    explicit PinpointEventLog(QString path);
    ~PinpointEventLog();
    PinpointEventLog(const PinpointEventLog &) = delete;
    PinpointEventLog &operator=(const PinpointEventLog &) = delete;

    bool append(const QByteArray &line); // line without its line feed

    // The JSON text with the white space between tokens removed: same members in the same
    // order, same number and string texts. Expects valid JSON.
    static QByteArray compact(const QByteArray &json);

private:
    QString m_path;
    std::mutex m_mutex;
    int m_fd = -1;
};
