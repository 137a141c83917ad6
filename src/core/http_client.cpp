#include "http_client.h"

#include "network_factory.h"

#include <QCoroNetworkReply>
#include <QThreadStorage>

QByteArray HttpResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

std::shared_ptr<HttpClient> HttpClient::forThisThread()
{
    static QThreadStorage<std::shared_ptr<HttpClient>> clients;
    if (!clients.hasLocalData())
        clients.setLocalData(std::make_shared<HttpClient>());
    return clients.localData();
}

HttpClient::HttpClient(int transferTimeoutMs)
    : m_manager(NetworkFactory::make()), m_transferTimeoutMs(transferTimeoutMs)
{
}

QCoro::Task<HttpResponse> HttpClient::get(QNetworkRequest request)
{
    return send(std::move(request), QByteArrayLiteral("GET"), {});
}

QCoro::Task<HttpResponse> HttpClient::post(QNetworkRequest request, QByteArray body)
{
    return send(std::move(request), QByteArrayLiteral("POST"), std::move(body));
}

namespace {
// QCoro resumes the coroutine inside the reply's finished() signal, and Qt still uses
// the reply after that signal returns (a timed-out transfer aborts it afterwards): the
// reply may only be deleted later, from the event loop.
struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};
} // namespace

QCoro::Task<HttpResponse> HttpClient::send(QNetworkRequest request, QByteArray verb, QByteArray body)
{
    if (request.transferTimeout() == 0)
        request.setTransferTimeout(m_transferTimeoutMs);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(
        body.isEmpty() && verb == "GET" ? m_manager->get(request)
                                        : m_manager->sendCustomRequest(request, verb, body));
    co_await reply.get();

    HttpResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.error = reply->error();
    if (response.error == QNetworkReply::OperationCanceledError && response.status == 0) {
        // The transfer timeout is the only thing that cancels our requests.
        response.errorString = QStringLiteral("No answer from %1 within %2 s")
                                   .arg(request.url().host())
                                   .arg(request.transferTimeout() / 1000.0);
    } else if (response.error != QNetworkReply::NoError) {
        response.errorString = reply->errorString();
    }
    response.headers = reply->rawHeaderPairs();
    response.body = reply->readAll();
    co_return response;
}
