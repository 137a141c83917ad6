#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QCoroTask>
#include <QUrl>
#include <memory>

// One answer from a server, or the transport failure that prevented it.
struct HttpResponse
{
    int status = 0;                                  // 0 when no answer arrived
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;                             // set for transport failures and error statuses
    QList<QNetworkReply::RawHeaderPair> headers;
    QByteArray body;

    bool isSuccess() const { return status >= 200 && status < 300; }
    bool reachedServer() const { return status != 0; }
    QByteArray header(const QByteArray &name) const;
};

// Owns this thread's network access manager (one per thread, no stray managers):
// redirects only within the same origin, and every transfer has a time limit so a
// dead network ends in an error instead of a hang.
class HttpClient
{
public:
    static std::shared_ptr<HttpClient> forThisThread();

    explicit HttpClient(int transferTimeoutMs = 30000);

    QNetworkAccessManager *manager() const { return m_manager.get(); }

    QCoro::Task<HttpResponse> get(QNetworkRequest request);
    QCoro::Task<HttpResponse> post(QNetworkRequest request, QByteArray body);
    QCoro::Task<HttpResponse> send(QNetworkRequest request, QByteArray verb, QByteArray body);

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
    int m_transferTimeoutMs;
};
