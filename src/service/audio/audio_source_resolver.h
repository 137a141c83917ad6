#pragma once

#include "media_source.h"
#include "signed_s3_fetcher.h"

#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class BookService;
class HttpClient;
class S3CacheManager;

// Where an audiobook's audio comes from: the file in the content cache when a valid copy
// is there (no network at all), otherwise the bucket object streamed through range GETs
// that are each signed afresh.
class AudioSourceResolver
{
public:
    using CachedFileLookup = std::function<std::optional<QString>(const QString &key)>;
    using HeadersForKey = std::function<QCoro::Task<std::optional<S3Utils::Headers>>(QString key)>;

    // Over the process's cache, BookService and this thread's HttpClient.
    static std::shared_ptr<AudioSourceResolver> production();

    AudioSourceResolver(QUrl bucketUrl, CachedFileLookup cachedFile, HeadersForKey headers,
                        std::shared_ptr<HttpClient> http);

    MediaSource resolve(const QString &key) const;

private:
    QUrl m_bucketUrl;
    CachedFileLookup m_cachedFile;
    HeadersForKey m_headers;
    std::shared_ptr<HttpClient> m_http;
};
