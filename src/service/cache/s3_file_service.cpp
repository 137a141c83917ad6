/*
 * Adds signed S3 headers to a request and leaves the transfer to HttpFileService. Credentials are
 * asked for on each get, and missing ones end it before any request is sent.
 */
#include "s3_file_service.h"

#include "core/clock.h"
#include "utils/s3.h"

#include <QUrl>

S3FileService::S3FileService(CredentialsSource credentials, std::shared_ptr<HttpClient> http,
                             std::shared_ptr<Clock> clock, int transferTimeoutMs)
    : HttpFileService(std::move(http), transferTimeoutMs), m_credentials(std::move(credentials)),
      m_clock(std::move(clock))
{
}

QCoro::Task<std::optional<RequestHeaders>> S3FileService::s3FileHeaders(QString host, QString path)
{
    const auto clock = m_clock;
    const std::optional<AwsCredentials> credentials = co_await m_credentials();
    if (!credentials || !credentials->isComplete())
        co_return std::nullopt;
    // The clock is read after the credentials arrive, so time spent waiting for them does not age
    // the signature.
    co_return S3Utils::downloadFileHeaders(host, path, *credentials, clock->now());
}

QCoro::Task<FileResponse> S3FileService::get(QString url, RequestHeaders headers, QIODevice *sink)
{
    const QUrl parsed(url);
    const std::optional<RequestHeaders> signedHeaders =
        co_await s3FileHeaders(S3Utils::signedHost(parsed), parsed.path(QUrl::FullyEncoded));
    // Counts as unreachable, so the cache can still serve a copy it has.
    if (!signedHeaders)
        throw FileDownloadError::unreachable(QStringLiteral("Failed to generate s3 headers"));
    // Appended last: setRawHeader replaces a repeated name, so the signed value wins.
    headers.append(*signedHeaders);
    co_return co_await HttpFileService::get(std::move(url), std::move(headers), sink);
}
