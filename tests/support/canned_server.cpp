/*
 * Answers HTTP requests on the loopback interface with responses prepared by the test. Each
 * connection gathers bytes until a request is whole, then received records it and either holds it
 * or schedules its answer. The answer is chosen only when it is sent, so what is queued in the
 * meantime still counts. Everything runs from the event loop, which the test must keep turning.
 */
#include "canned_server.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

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
    // Port 0 lets the system pick a free port; url and host read it back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // A request can arrive in pieces, so each connection keeps its bytes between reads.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
                if (headerEnd < 0)
                    return;
                Request request;
                const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                request.method = first.value(0);
                request.path = first.value(1);
                qsizetype length = 0;
                for (const QByteArray &line : lines.mid(1)) {
                    const qsizetype colon = line.indexOf(':');
                    const QByteArray name = line.left(colon).trimmed(), value = line.mid(colon + 1).trimmed();
                    request.headers.append({name, value});
                    if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                        length = value.toLongLong();
                }
                // The 4 is the blank line's "\r\n\r\n": with headerEnd 100 and a length of 20, 124
                // bytes are needed. Without a Content-Length the body counts as empty.
                if (buffer->size() < headerEnd + 4 + length)
                    return;
                request.body = buffer->mid(headerEnd + 4, length);
                buffer->remove(0, headerEnd + 4 + length);
                received(socket, request);
            });
        }
    });
}

CannedServer::~CannedServer() = default;

QUrl CannedServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

QString CannedServer::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort());
}

void CannedServer::enqueueJson(int status, const QByteArray &json, const QByteArray &errorType)
{
    Answer answer{status, json, {{"Content-Type", "application/x-amz-json-1.1"}}};
    if (!errorType.isEmpty())
        answer.headers.append({"x-amzn-ErrorType", errorType});
    enqueue(answer);
}

CannedServer::Answer CannedServer::noSuchKey()
{
    return {404,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>NoSuchKey</Code>"
            "<Message>The specified key does not exist.</Message></Error>",
            {{"Content-Type", "application/xml"}}};
}

void CannedServer::received(QTcpSocket *socket, const Request &request)
{
    // Recorded before any hold or delay, so a test can inspect a request that is still unanswered.
    m_requests.append(request);
    m_maxInFlight = std::max(m_maxInFlight, ++m_inFlight);
    emit requestReceived();
    if (m_holding) {
        m_held.append({socket, request});
        return;
    }
    // The client may hang up during the delay and the socket be deleted; the QPointer then turns
    // null, but the request still leaves the in-flight count.
    QTimer::singleShot(m_delayMs, this, [this, socket = QPointer<QTcpSocket>(socket), request] {
        --m_inFlight;
        if (socket)
            answer(socket, request);
    });
}

void CannedServer::release()
{
    m_holding = false;
    // The list is emptied before answering, so a held request is answered once.
    const auto held = std::exchange(m_held, {});
    for (const auto &[socket, request] : held) {
        --m_inFlight;
        if (socket)
            answer(socket, request);
    }
}

void CannedServer::answer(QTcpSocket *socket, const Request &request)
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    Answer answer;
    // An answer set for the path is reused each time and comes before the queue, whose answers are
    // used up one by one.
    if (const auto it = m_byPath.constFind(request.path); it != m_byPath.cend())
        answer = *it;
    else if (!m_queue.isEmpty())
        answer = m_queue.takeFirst();
    else if (m_fallback)
        answer = *m_fallback;
    else
        answer = {500, "{\"message\":\"no canned answer\"}", {}};

    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + " Canned\r\n";
    for (const auto &[name, value] : answer.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
    // The header still promises the full length: a body of 10 bytes with cutAfter 4 breaks off
    // after 4.
    if (answer.cutAfter >= 0) {
        socket->write(out + answer.body.left(answer.cutAfter));
        // abort discards unsent data, so the part is flushed first.
        socket->flush();
        socket->abort();
        return;
    }
    socket->write(request.method == "HEAD" ? out : out + answer.body); // a HEAD answer has no body
    // This closes only after the pending bytes are written.
    socket->disconnectFromHost();
}
