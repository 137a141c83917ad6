#include "audio_source_resolver.h"

#include "core/deployment_settings.h"
#include "core/http_client.h"
#include "service/book_service.h"
#include "service/cache/s3_cache_manager.h"

std::shared_ptr<AudioSourceResolver> AudioSourceResolver::production()
{
    const std::shared_ptr<S3CacheManager> cache = S3CacheManager::instance();
    const std::shared_ptr<BookService> books = BookService::instance();
    return std::make_shared<AudioSourceResolver>(
        DeploymentSettings::current().bucketUrl, [cache](const QString &key) { return cache->cachedFile(key); },
        [books](QString key) { return books->downloadFileHeaders(std::move(key)); }, HttpClient::forThisThread());
}

AudioSourceResolver::AudioSourceResolver(QUrl bucketUrl, CachedFileLookup cachedFile, HeadersForKey headers,
                                         std::shared_ptr<HttpClient> http)
    : m_bucketUrl(std::move(bucketUrl)), m_cachedFile(std::move(cachedFile)), m_headers(std::move(headers)),
      m_http(std::move(http))
{
}

MediaSource AudioSourceResolver::resolve(const QString &key) const
{
    if (m_cachedFile) {
        if (const std::optional<QString> path = m_cachedFile(key))
            return MediaSource::file(*path);
    }
    const HeadersForKey headers = m_headers;
    auto fetcher = std::make_shared<SignedS3Fetcher>(
        QUrl(S3Utils::downloadUrl(m_bucketUrl, key)), [headers, key] { return headers(key); }, m_http);
    return MediaSource::streamed(std::move(fetcher), key);
}
