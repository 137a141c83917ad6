/*
 * Reads HTTP requests from loopback sockets and writes back queued answers, driven wholly by Qt
 * signals, so the owning thread must run an event loop. A new connection gets its own buffer,
 * which grows until a whole request is there; the request is then recorded and handed to serve,
 * which sends one answer and closes the socket.
 */
#include "canned_server.h"

#include <QTcpSocket>
#include <QUrl>

// Ignores case and returns the first match. A missing header and an empty one look the same to the
// caller.
QByteArray CannedServer::Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

CannedServer::CannedServer()
{
    // Port 0 lets the system pick a free port, so servers running side by side do not collide;
    // url() reports the one chosen.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so all of them are taken.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // Shared with the lambda below, so the bytes last from one readyRead to the next.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const int headerEnd = buffer->indexOf("\r\n\r\n");
                if (headerEnd < 0)
                    return;
                Request request;
                // Splitting at the line feed leaves a carriage return on each line, which
                // trimmed() removes.
                const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                request.method = first.value(0);
                request.path = first.value(1);
                qsizetype length = 0;
                for (const QByteArray &line : lines.mid(1)) {
                    const int colon = line.indexOf(':');
                    const QByteArray name = line.left(colon).trimmed(), value = line.mid(colon + 1).trimmed();
                    request.headers.append({name, value});
                    if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                        length = value.toLongLong();
                }
                // The 4 is the blank-line marker: with headerEnd 100 and a length of 20, 124 bytes
                // are needed. Until then nothing is recorded, and parsing starts again when more
                // arrives.
                if (buffer->size() < headerEnd + 4 + length)
                    return;
                request.body = buffer->mid(headerEnd + 4, length);
                buffer->remove(0, headerEnd + 4 + length);
                // Recorded before the answer goes out, so a client that has its answer can find
                // its request here.
                m_requests.append(request);
                serve(socket);
            });
        }
    });
}

QUrl CannedServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()));
}

void CannedServer::enqueueJson(int status, const QByteArray &json, const QByteArray &errorType)
{
    Answer answer{status, json, {{"Content-Type", "application/x-amz-json-1.1"}}};
    if (!errorType.isEmpty())
        answer.headers.append({"x-amzn-ErrorType", errorType});
    enqueue(answer);
}

void CannedServer::serve(QTcpSocket *socket)
{
    // An empty queue gives a 500, so the client does not wait forever.
    const Answer answer = m_answers.isEmpty() ? Answer{500, "{\"message\":\"no canned answer\"}", {}} : m_answers.takeFirst();
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + " Canned\r\n";
    for (const auto &[name, value] : answer.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body;
    socket->write(out);
    // Closes only after the pending bytes are written.
    socket->disconnectFromHost();
}
