#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpSocket>

#include <utility>

// One HTTP answer read off a socket.
struct RawAnswer
{
    int status = 0; // 0: no answer came
    QByteArray head;
    QByteArray body;

    QByteArray header(const QByteArray &lowerName) const;
    QByteArray describe() const { return head + body.left(400); }
};

// HTTP/1.1 spoken directly over a socket to 127.0.0.1, for what a well-behaved client never
// sends: foreign Host headers, bodies announced and never sent, endless chunked bodies, and
// answers read while the body is still being written.
class RawHttp
{
public:
    bool connect(int port, int timeoutMs = 10000);
    // Everything written, or false when the peer stopped reading or went away.
    bool write(const QByteArray &data, int timeoutMs = 30000);
    // The next answer: its head, and as much body as Content-Length says (bounded by timeoutMs).
    RawAnswer readAnswer(int timeoutMs);
    bool answerWaiting() { return m_socket.bytesAvailable() > 0 || m_socket.waitForReadyRead(0); }
    void close() { m_socket.abort(); }

    // "METHOD path HTTP/1.1", the Host line (none when host is empty), the headers, a blank line.
    static QByteArray head(const QByteArray &method, const QByteArray &path, const QByteArray &host,
                           const QList<std::pair<QByteArray, QByteArray>> &headers = {});

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
};
