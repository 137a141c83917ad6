#pragma once

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QList>
#include <QTcpServer>
#include <QUrl>
#include <optional>
#include <utility>

class QTcpSocket;

// A loopback HTTP peer for unit tests of one client class: answers each request with the
// answer put for its path, else the next queued answer, else the fallback, else a 500
// "no canned answer"; remembers what it was asked; can answer slowly, hold every answer
// back until released, or break off in the middle of a body. Used as a canned Cognito,
// GraphQL or Pinpoint endpoint and as a stand-in bucket.
class CannedServer : public QObject
{
    Q_OBJECT

public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    struct Answer
    {
        int status = 200;
        QByteArray body;
        Headers headers;
        qsizetype cutAfter = -1; // >= 0: send that many body bytes, then drop the connection
    };
    struct Request
    {
        QByteArray method, path;
        Headers headers;
        QByteArray body;
        QByteArray header(const QByteArray &name) const;
    };

    CannedServer();
    ~CannedServer() override;

    QUrl url() const;     // http://127.0.0.1:<port>
    QString host() const; // 127.0.0.1:<port>

    void enqueue(Answer answer) { m_queue.append(std::move(answer)); }
    // A JSON answer as the AWS JSON APIs give it, with the error type header when set.
    void enqueueJson(int status, const QByteArray &json, const QByteArray &errorType = {});
    // Served for every request of this path (query included when there is one).
    void put(const QByteArray &path, Answer answer) { m_byPath.insert(path, std::move(answer)); }
    void setFallback(Answer answer) { m_fallback = std::move(answer); }
    // S3's answer for a missing object.
    static Answer noSuchKey();

    void setDelayMs(int delayMs) { m_delayMs = delayMs; }
    // While held, requests are received and remembered but answered only by release().
    void hold() { m_holding = true; }
    void release();

    const QList<Request> &requests() const { return m_requests; }
    int requestCount() const { return int(m_requests.size()); }
    int maxInFlight() const { return m_maxInFlight; }

signals:
    void requestReceived();

private:
    void received(QTcpSocket *socket, const Request &request);
    void answer(QTcpSocket *socket, const Request &request);

    QTcpServer m_server;
    QHash<QByteArray, Answer> m_byPath;
    QList<Answer> m_queue;
    std::optional<Answer> m_fallback;
    QList<Request> m_requests;
    QList<std::pair<QPointer<QTcpSocket>, Request>> m_held;
    bool m_holding = false;
    int m_delayMs = 0;
    int m_inFlight = 0;
    int m_maxInFlight = 0;
};
