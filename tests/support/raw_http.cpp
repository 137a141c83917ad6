/*
 * Sends request bytes over a blocking socket and cuts the answers out of what comes back.
 * Everything received goes through m_buffer first: readAnswer() takes one head and its body from
 * the front and leaves the rest for the next call. So answers must be read in the order they
 * arrive on the connection.
 */
#include "raw_http.h"

#include <QElapsedTimer>

QByteArray RawAnswer::header(const QByteArray &lowerName) const
{
    // Only the name in the line is lowercased, so lowerName must already be lowercase. The first
    // match wins; a status line such as "HTTP/1.1 200 OK" has no colon and is passed over.
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == lowerName)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

bool RawHttp::connect(int port, int timeoutMs)
{
    m_socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    return m_socket.waitForConnected(timeoutMs);
}

bool RawHttp::write(const QByteArray &data, int timeoutMs)
{
    if (m_socket.state() != QAbstractSocket::ConnectedState || m_socket.write(data) != data.size())
        return false;
    // Bounded: each wait ends when something was written or after timeoutMs without progress.
    while (m_socket.bytesToWrite() > 0) {
        if (!m_socket.waitForBytesWritten(timeoutMs))
            return false;
    }
    return true;
}

RawAnswer RawHttp::readAnswer(int timeoutMs)
{
    RawAnswer answer;
    QElapsedTimer clock;
    clock.start();
    // Head and body share one time limit. The result stays at 1 or more because Qt takes -1 as
    // "wait without limit".
    const auto remaining = [&] { return int(qMax<qint64>(1, timeoutMs - clock.elapsed())); };
    while (!m_buffer.contains("\r\n\r\n")) {
        m_buffer += m_socket.readAll();
        if (m_buffer.contains("\r\n\r\n"))
            break;
        if (clock.elapsed() >= timeoutMs || !m_socket.waitForReadyRead(remaining())) {
            m_buffer += m_socket.readAll(); // what arrived before the peer closed
            if (!m_buffer.contains("\r\n\r\n"))
                return answer;
        }
    }
    const qsizetype end = m_buffer.indexOf("\r\n\r\n") + 4;
    answer.head = m_buffer.left(end);
    m_buffer.remove(0, end);
    // "HTTP/1.1 200 OK" gives 200; with no second word value(1) is empty and the status 0.
    answer.status = answer.head.split(' ').value(1).toInt();
    const qint64 length = answer.header("content-length").toLongLong();
    m_buffer += m_socket.readAll();
    while (m_buffer.size() < length && clock.elapsed() < timeoutMs) {
        if (!m_socket.waitForReadyRead(remaining()))
            break;
        m_buffer += m_socket.readAll();
    }
    // May be shorter than announced when time ran out, so the body's real size is what leaves the
    // buffer.
    answer.body = m_buffer.left(length);
    m_buffer.remove(0, answer.body.size());
    return answer;
}

QByteArray RawHttp::head(const QByteArray &method, const QByteArray &path, const QByteArray &host,
                         const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    QByteArray out = method + ' ' + path + " HTTP/1.1\r\n";
    if (!host.isEmpty())
        out += "Host: " + host + "\r\n";
    for (const auto &[name, value] : headers)
        out += name + ": " + value + "\r\n";
    return out + "\r\n";
}
