#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QUrl>
#include <functional>

// A loopback TCP relay in front of a server that keeps every byte the client sent, so a
// test can see the requests exactly as they went out. It can also cut the client off (no
// network), or lose the answer to one request: the server gets the request and answers,
// the client never hears it.
class RecordingRelay : public QObject
{
    Q_OBJECT

public:
    explicit RecordingRelay(quint16 targetPort);
    QUrl url() const; // http://127.0.0.1:<relay port>
    QUrl urlFor(QUrl target) const; // the target's URL with the relay's port
    quint16 port() const { return m_server.serverPort(); }
    QByteArray sent() const { return m_sent; }
    // While cut off, every connection is dropped as it comes (and those open now go).
    void setCutOff(bool cutOff);
    // The next answer to a request containing `marker` is not passed on: `onAnswered` runs
    // once it arrives (the server has handled the request), then the client's connection
    // is dropped.
    void loseAnswerTo(QByteArray marker, std::function<void()> onAnswered);

private:
    QTcpServer m_server;
    quint16 m_targetPort;
    QByteArray m_sent;
    bool m_cutOff = false;
    QByteArray m_loseMarker;
    std::function<void()> m_onLost;
};
