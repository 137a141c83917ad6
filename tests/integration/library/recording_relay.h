#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QUrl>

// A loopback TCP relay in front of a server that keeps every byte the client sent, so a
// test can see the requests exactly as they went out.
class RecordingRelay : public QObject
{
    Q_OBJECT

public:
    explicit RecordingRelay(quint16 targetPort);
    QUrl url() const; // http://127.0.0.1:<relay port>
    QByteArray sent() const { return m_sent; }

private:
    QTcpServer m_server;
    quint16 m_targetPort;
    QByteArray m_sent;
};
