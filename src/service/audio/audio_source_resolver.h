#pragma once

#include "media_source.h"
#include "signed_s3_fetcher.h"

#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class HttpClient;

// Where an audiobook's audio comes from: the file in the content cache when a valid copy
// is there (no network at all), otherwise the bucket object streamed through range GETs
// that are each signed afresh.
class AudioSourceResolver
{
public:
    using CachedFileLookup = std::function<std::optional<QString>(const QString &key)>;


    AudioSourceResolver(QUrl bucketUrl, CachedFileLookup cachedFile, CredentialsSource credentials,
                        std::shared_ptr<Clock> clock, std::shared_ptr<HttpClient> http);

    MediaSource resolve(const QString &key) const;

private:
    QUrl m_bucketUrl;
    CachedFileLookup m_cachedFile;
    CredentialsSource m_credentials;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<HttpClient> m_http;
};
