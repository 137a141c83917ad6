#include "signed_s3_fetcher.h"

#include "audio_logging.h"
#include "core/clock.h"
#include "core/http_client.h"
#include "utils/s3.h"

#include <QRegularExpression>
#include <QTemporaryFile>

namespace {

// "HTTP 403 AccessDenied: Access Denied", with S3's code and message when the body has them.
QString errorAnswerText(const HttpResponse &response)
{
    if (!response.reachedServer())
        return QStringLiteral("network error: ") + response.errorString;
    static const QRegularExpression code(QStringLiteral("<Code>([^<]*)</Code>"));
    static const QRegularExpression message(QStringLiteral("<Message>([^<]*)</Message>"));
    const QString text = QString::fromUtf8(response.body.left(64 * 1024));
    QString result = QStringLiteral("HTTP %1").arg(response.status);
    if (const auto match = code.match(text); match.hasMatch())
        result += QLatin1Char(' ') + match.captured(1);
    if (const auto match = message.match(text); match.hasMatch())
        result += QStringLiteral(": ") + match.captured(1);
    return result;
}

// The total of "bytes 0-99/1234" or "bytes */1234"; -1 when absent or unreadable.
qint64 totalOf(const QByteArray &contentRange)
{
    const qsizetype slash = contentRange.lastIndexOf('/');
    if (slash < 0)
        return -1;
    bool ok = false;
    const qint64 total = contentRange.mid(slash + 1).trimmed().toLongLong(&ok);
    return ok && total >= 0 ? total : -1;
}

} // namespace

struct SignedS3Fetcher::WholeObject
{
    QTemporaryFile file; // owner-only, removed with it
    qint64 size = 0;

    RangeAnswer read(qint64 offset, qint64 length)
    {
        RangeAnswer answer;
        answer.totalSize = size;
        if (offset < size) {
            if (!file.seek(offset))
                answer.error = QStringLiteral("the kept copy could not be read: ") + file.errorString();
            else
                answer.bytes = file.read(std::min(length, size - offset));
        }
        return answer;
    }
};

SignedS3Fetcher::SignedS3Fetcher(QUrl url, CredentialsSource credentials, std::shared_ptr<Clock> clock,
                                 std::shared_ptr<HttpClient> http)
    : m_url(std::move(url)), m_credentials(std::move(credentials)), m_clock(std::move(clock)), m_http(std::move(http)),
      m_whole(std::make_shared<std::shared_ptr<WholeObject>>())
{
}

QCoro::Task<RangeAnswer> SignedS3Fetcher::fetch(qint64 offset, qint64 length)
{
    // Copies: the fetcher may go away while the credentials or the answer are awaited (the
    // credentials' source too, since its call may keep its state in it).
    const QUrl url = m_url;
    const auto http = m_http;
    const auto clock = m_clock;
    const auto whole = m_whole;
    const CredentialsSource credentialsSource = m_credentials;
    if (*whole)
        co_return (*whole)->read(offset, length);
    std::optional<AwsCredentials> credentials;
    if (credentialsSource)
        credentials = co_await credentialsSource();

    QNetworkRequest request(url);
    if (credentials && credentials->isComplete()) {
        for (const auto &[name, value] : S3Utils::downloadFileHeaders(S3Utils::signedHost(url),
                                                                      url.path(QUrl::FullyEncoded), *credentials,
                                                                      clock->now()))
            request.setRawHeader(name.toUtf8(), value.toUtf8());
    }
    request.setRawHeader("Range", QStringLiteral("bytes=%1-%2").arg(offset).arg(offset + length - 1).toLatin1());
    const HttpResponse response = co_await http->get(request);

    RangeAnswer answer;
    if (response.status == 206) {
        answer.bytes = response.body;
        answer.totalSize = totalOf(response.header("Content-Range"));
    } else if (response.status == 200) {
        // The range was ignored: the body is the whole object. Kept once, it answers every
        // later range, so the object is not downloaded again for each block.
        answer.totalSize = response.body.size();
        answer.bytes = response.body.mid(offset, length);
        if (!*whole && response.error == QNetworkReply::NoError) {
            auto kept = std::make_shared<WholeObject>();
            kept->size = response.body.size();
            if (kept->file.open() && kept->file.write(response.body) == kept->size && kept->file.flush())
                *whole = std::move(kept);
            else
                qCWarning(lcPlayer) << "The audio could not be kept on disk:" << kept->file.errorString();
        }
    } else if (response.status == 416) {
        // Past the end: no bytes, but the size is known.
        answer.totalSize = totalOf(response.header("Content-Range"));
    } else {
        answer.error = errorAnswerText(response);
    }
    if (answer.ok() && response.error != QNetworkReply::NoError && response.status != 416)
        answer.error = QStringLiteral("the download broke off: ") + response.errorString;
    co_return answer;
}
