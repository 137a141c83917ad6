/*
 * Listens on a loopback port and plays the HTTP server side for a test. Bytes from a connection
 * gather in a buffer until a whole request head is there. The head is then parsed, recorded and
 * counted as in flight, and a timer later hands it to the answering step. All of this runs from
 * the event loop, so a test has to keep that loop turning to get an answer.
 */
#include "fake_bucket.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

// The first match wins, and the name's case is ignored, as HTTP requires. An absent header gives a
// null QByteArray.
QByteArray FakeBucket::Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

FakeBucket::FakeBucket()
{
    // Port 0 lets the system pick a free port; url() and host() read it back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                // A head may arrive in pieces, so nothing is parsed before the blank line that
                // ends it.
                const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
                if (headerEnd < 0)
                    return;
                Request request;
                const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                request.method = first.value(0);
                request.path = first.value(1);
                for (const QByteArray &line : lines.mid(1)) {
                    const qsizetype colon = line.indexOf(':');
                    request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
                }
                buffer->remove(0, headerEnd + 4);
                m_requests.append(request);
                // The increment comes first, so a lone request already counts as 1.
                m_maxInFlight = std::max(m_maxInFlight, ++m_inFlight);
                // The client may hang up during the delay; QPointer then reads null and no answer
                // is written.
                QTimer::singleShot(m_delayMs, this, [this, socket = QPointer<QTcpSocket>(socket), request] {
                    --m_inFlight;
                    if (socket)
                        answer(socket, request);
                });
            });
        }
    });
}

QUrl FakeBucket::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

QString FakeBucket::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort());
}

void FakeBucket::answer(QTcpSocket *socket, const Request &request)
{
    Object object;
    const auto it = m_objects.constFind(request.path);
    if (it != m_objects.cend()) {
        object = *it;
    } else if (m_fallback) {
        object = *m_fallback;
    } else {
        object.status = 404;
        object.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>NoSuchKey</Code>"
                      "<Message>The specified key does not exist.</Message></Error>";
        object.headers = {{"Content-Type", "application/xml"}};
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(object.status) + " Fake\r\n";
    for (const auto &[name, value] : object.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(object.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (object.cutAfter >= 0) {
        // Content-Length still states the full size: a 10-byte body with cutAfter 4 announces 10
        // and delivers 4. The flush comes before abort(), which discards unsent data.
        socket->write(out + object.body.left(object.cutAfter));
        socket->flush();
        socket->abort();
        return;
    }
    socket->write(out + object.body);
    socket->disconnectFromHost();
}
