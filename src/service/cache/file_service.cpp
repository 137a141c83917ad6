/*
 * Streams one GET into a caller's QIODevice and either returns status, headers and byte count or
 * throws FileDownloadError. Body chunks are drained on each readyRead and once more after the
 * reply finishes: 2xx bytes go to the sink, other answers into a capped buffer for the error text.
 * The outcome is judged only after the wait, in a fixed order: failed write, no answer, error
 * status, broken transfer, short body.
 */
#include "file_service.h"

#include "core/http_client.h"

#include <QCoroNetworkReply>
#include <QRegularExpression>

namespace {

constexpr qsizetype kMaxErrorBody = 64 * 1024;

// "HTTP 403 AccessDenied: Access Denied" from S3's XML error body when there is one.
QString errorAnswerText(int status, const QByteArray &body)
{
    static const QRegularExpression code(QStringLiteral("<Code>([^<]*)</Code>"));
    static const QRegularExpression message(QStringLiteral("<Message>([^<]*)</Message>"));
    const QString text = QString::fromUtf8(body);
    QString result = QStringLiteral("HTTP %1").arg(status);
    const auto codeMatch = code.match(text);
    if (codeMatch.hasMatch())
        result += QLatin1Char(' ') + codeMatch.captured(1);
    const auto messageMatch = message.match(text);
    if (messageMatch.hasMatch())
        result += QStringLiteral(": ") + messageMatch.captured(1);
    return result;
}

bool isSuccess(int status)
{
    return status >= 200 && status < 300;
}

// The reply may still be inside its own signal emission when the download ends.
struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

} // namespace

QByteArray FileResponse::header(const QByteArray &name) const
{
    // HTTP header names ignore case. The first match wins, and a missing header reads as an empty
    // value.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpFileService::HttpFileService(std::shared_ptr<HttpClient> http, int transferTimeoutMs)
    : m_http(std::move(http)), m_transferTimeoutMs(transferTimeoutMs)
{
}

QCoro::Task<FileResponse> HttpFileService::get(QString url, RequestHeaders headers, QIODevice *sink)
{
    QNetworkRequest request{QUrl(url)};
    for (const auto &[name, value] : headers)
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    // Limits the time without any progress, not the whole download, so a large but moving transfer
    // is not cut off.
    request.setTransferTimeout(m_transferTimeoutMs);
    // Holds the client, and with it the network manager, for as long as this coroutine is
    // suspended.
    const auto http = m_http;
    std::unique_ptr<QNetworkReply, DeleteLater> reply(http->manager()->get(request));

    qint64 written = 0;
    bool writeFailed = false;
    QByteArray errorBody;
    QNetworkReply *rawReply = reply.get();
    const auto drain = [rawReply, sink, &written, &writeFailed, &errorBody] {
        const QByteArray chunk = rawReply->readAll();
        if (chunk.isEmpty() || writeFailed)
            return;
        if (!isSuccess(rawReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())) {
            // Keeps at most 65536 bytes: with 60000 held, a chunk of 10000 adds only its first
            // 5536, and later chunks add nothing.
            errorBody += chunk.left(kMaxErrorBody - errorBody.size());
            return;
        }
        if (sink->write(chunk) != chunk.size()) {
            writeFailed = true;
            // Queued because drain usually runs inside the reply's own readyRead signal; abort
            // there would re-enter the reply.
            QMetaObject::invokeMethod(rawReply, &QNetworkReply::abort, Qt::QueuedConnection);
            return;
        }
        written += chunk.size();
    };
    QObject::connect(rawReply, &QNetworkReply::readyRead, rawReply, drain);
    co_await rawReply;
    // Takes whatever arrived after the last readyRead; without it the tail of the body could be
    // missing.
    drain();
    QObject::disconnect(rawReply, &QNetworkReply::readyRead, rawReply, nullptr); // drain's captures end here

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Must come first: the abort after a failed write also sets a reply error, which would read as
    // a broken connection below.
    if (writeFailed)
        throw FileDownloadError(QStringLiteral("the downloaded file could not be written"), status);
    // No HTTP status means no server answered. Only this case is marked unreachable, which lets
    // the cache fall back to an old copy.
    if (status == 0)
        throw FileDownloadError::unreachable(QStringLiteral("network error: ") + reply->errorString());
    if (!isSuccess(status))
        throw FileDownloadError(errorAnswerText(status, errorBody), status);
    if (reply->error() != QNetworkReply::NoError)
        throw FileDownloadError(QStringLiteral("the download broke off: ") + reply->errorString(), status);

    FileResponse response;
    response.status = status;
    response.headers = reply->rawHeaderPairs();
    response.bytes = written;
    bool lengthKnown = false;
    const qint64 length = response.header("Content-Length").toLongLong(&lengthKnown);
    // A compressed answer is inflated on the way in, so its length says nothing about the bytes.
    const bool compressed = !response.header("Content-Encoding").isEmpty();
    // Catches a body that ended early without a reply error, such as 600 bytes written of 1000
    // announced. Without a readable Content-Length there is nothing to compare.
    if (lengthKnown && !compressed && length != written)
        throw FileDownloadError(QStringLiteral("the download broke off after %1 of %2 bytes").arg(written).arg(length),
                                status);
    co_return response;
}
