#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>

// A loopback HTTP server that answers each request with the next canned answer and
// remembers what it was asked: a fake peer for unit tests of one client class.
class CannedServer : public QObject
{
    Q_OBJECT

public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
    };
    struct Request
    {
        QByteArray method, path;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray &name) const;
    };

    CannedServer();
    QUrl url() const;
    void enqueue(Answer answer) { m_answers.append(std::move(answer)); }
    void enqueueJson(int status, const QByteArray &json, const QByteArray &errorType = {});
    const QList<Request> &requests() const { return m_requests; }

private:
    void serve(QTcpSocket *socket);

    QTcpServer m_server;
    QList<Answer> m_answers;
    QList<Request> m_requests;
};
