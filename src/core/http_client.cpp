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

QCoro::Task<HttpResponse> HttpClient::send(QNetworkRequest request, QByteArray verb, QByteArray body)
{
    if (request.transferTimeout() == 0)
        request.setTransferTimeout(m_transferTimeoutMs);
    std::unique_ptr<QNetworkReply> reply(
        body.isEmpty() && verb == "GET" ? m_manager->get(request)
                                        : m_manager->sendCustomRequest(request, verb, body));
    co_await reply.get();

    HttpResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.error = reply->error();
    if (response.error != QNetworkReply::NoError)
        response.errorString = reply->errorString();
    response.headers = reply->rawHeaderPairs();
    response.body = reply->readAll();
    co_return response;
}
