#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QUrl>
#include <optional>
#include <utility>

// A loopback stand-in for the library bucket, for unit tests of the download path: serves
// objects by request path, can answer slowly, fail, or break off mid-body, and counts what
// it was asked and how many requests it was serving at once.
class FakeBucket : public QObject
{
    Q_OBJECT

public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    struct Object
    {
        QByteArray body;
        Headers headers;
        int status = 200;
        qsizetype cutAfter = -1; // >= 0: send that many body bytes, then drop the connection
    };
    struct Request
    {
        QByteArray method, path;
        Headers headers;
        QByteArray header(const QByteArray &name) const;
    };

    FakeBucket();

    QUrl url() const; // http://127.0.0.1:<port>
    QString host() const; // 127.0.0.1:<port>
    void put(const QByteArray &path, Object object) { m_objects.insert(path, std::move(object)); }
    // Served for any path that has no object of its own (instead of NoSuchKey).
    void setFallback(Object object) { m_fallback = std::move(object); }
    void setDelayMs(int delayMs) { m_delayMs = delayMs; }

    const QList<Request> &requests() const { return m_requests; }
    int requestCount() const { return int(m_requests.size()); }
    int maxInFlight() const { return m_maxInFlight; }

private:
    void answer(QTcpSocket *socket, const Request &request);

    QTcpServer m_server;
    QHash<QByteArray, Object> m_objects;
    std::optional<Object> m_fallback;
    QList<Request> m_requests;
    int m_delayMs = 0;
    int m_inFlight = 0;
    int m_maxInFlight = 0;
};
