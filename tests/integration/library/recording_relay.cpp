/*
 * Passes bytes both ways between a client and a local server, with one upstream socket for each
 * accepted client. Everything the client sends is added to one record shared by all connections.
 * Cutting off and losing an answer both work by aborting sockets, so the client sees a broken
 * connection and not an error reply.
 */
#include "recording_relay.h"

#include <QTcpSocket>
#include <memory>

RecordingRelay::RecordingRelay(quint16 targetPort) : m_targetPort(targetPort)
{
    // Port 0 lets the system choose a free port.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            if (m_cutOff) {
                client->abort();
                client->deleteLater();
                continue;
            }
            // A child of the client socket, so both are deleted together.
            auto *upstream = new QTcpSocket(client);
            upstream->connectToHost(QHostAddress::LocalHost, m_targetPort);
            auto asked = std::make_shared<QByteArray>(); // sent since the last answer
            connect(client, &QTcpSocket::readyRead, upstream, [this, client, upstream, asked] {
                const QByteArray bytes = client->readAll();
                m_sent += bytes;
                *asked += bytes;
                upstream->write(bytes);
            });
            connect(upstream, &QTcpSocket::readyRead, client, [this, client, upstream, asked] {
                if (!m_loseMarker.isEmpty() && asked->contains(m_loseMarker)) {
                    // Cleared before the callback runs, so only one answer is lost and the
                    // callback may set a new marker.
                    m_loseMarker.clear();
                    const auto onLost = std::exchange(m_onLost, {});
                    upstream->abort();
                    client->abort();
                    if (onLost)
                        onLost();
                    return;
                }
                asked->clear();
                client->write(upstream->readAll());
            });
            // disconnectFromHost() sends what is still buffered before closing, so the end of an
            // answer isn't cut off.
            connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            connect(upstream, &QTcpSocket::errorOccurred, client, [client] { client->disconnectFromHost(); });
        }
    });
}

QUrl RecordingRelay::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

QUrl RecordingRelay::urlFor(QUrl target) const
{
    target.setPort(m_server.serverPort());
    return target;
}

void RecordingRelay::setCutOff(bool cutOff)
{
    m_cutOff = cutOff;
    if (!cutOff)
        return;
    // Accepted sockets are direct children of the server; the upstream ones lie a level below and
    // are skipped.
    for (QTcpSocket *client : m_server.findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly))
        client->abort();
}

void RecordingRelay::loseAnswerTo(QByteArray marker, std::function<void()> onAnswered)
{
    m_loseMarker = std::move(marker);
    m_onLost = std::move(onAnswered);
}
