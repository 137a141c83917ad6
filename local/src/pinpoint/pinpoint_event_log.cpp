/*
 * Collects records in a file through one descriptor, opened by the first append and held until
 * destruction. Text goes through compact first and then append, because append adds only the
 * closing line feed and does not look for others inside the record.
 */
#include "pinpoint_event_log.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

PinpointEventLog::PinpointEventLog(QString path) : m_path(std::move(path)) {}

PinpointEventLog::~PinpointEventLog()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool PinpointEventLog::append(const QByteArray &line)
{
    const QByteArray record = line + '\n';
    std::lock_guard lock(m_mutex);
    // A failed open leaves m_fd negative, so the next append tries again.
    if (m_fd < 0)
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return false;
    ssize_t written = -1;
    do {
        written = ::write(m_fd, record.constData(), size_t(record.size()));
    } while (written < 0 && errno == EINTR);
    return written == record.size();
}

QByteArray PinpointEventLog::compact(const QByteArray &json)
{
    QByteArray out;
    out.reserve(json.size());
    bool inString = false;
    bool escaped = false;
    for (const char c : json) {
        if (inString) {
            out.append(c);
            // The character after a backslash is taken as it is: in "a\"b" the middle quote does
            // not end the string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
            out.append(c);
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            out.append(c);
        }
    }
    return out;
}
