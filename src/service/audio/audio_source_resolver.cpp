/*
 * Chooses between a local file and a signed stream for a key, asking the lookup anew on each call,
 * so the choice can change from one call to the next.
 */
#include "audio_source_resolver.h"

#include "utils/s3.h"

AudioSourceResolver::AudioSourceResolver(QUrl bucketUrl, CachedFileLookup cachedFile, CredentialsSource credentials,
                                         std::shared_ptr<Clock> clock, std::shared_ptr<HttpClient> http)
    : m_bucketUrl(std::move(bucketUrl)), m_cachedFile(std::move(cachedFile)), m_credentials(std::move(credentials)),
      m_clock(std::move(clock)), m_http(std::move(http))
{
}

MediaSource AudioSourceResolver::resolve(const QString &key) const
{
    // The lookup may be unset; calling an empty std::function would throw, so every key is then
    // streamed.
    if (m_cachedFile) {
        if (const std::optional<QString> path = m_cachedFile(key))
            return MediaSource::file(*path);
    }
    auto fetcher = std::make_shared<SignedS3Fetcher>(QUrl(S3Utils::downloadUrl(m_bucketUrl, key)), m_credentials,
                                                     m_clock, m_http);
    return MediaSource::streamed(std::move(fetcher), key);
}
