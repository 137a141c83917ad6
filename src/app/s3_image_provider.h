#pragma once

#include <QImage>
#include <QObject>
#include <QQuickAsyncImageProvider>
#include <QUrl>
#include <functional>
#include <memory>

class S3CacheManager;

// Covers from the bucket, for QML, at the image sources Covers::source() makes. QML
// never sees a bucket URL. Every image goes through the one S3CacheManager (signed,
// cached on disk, one download per key shared by all askers); anything that fails
// (no key, no credentials, no network, a missing object, an unreadable image) gives the
// fallback cover. Qt asks on its image loader thread; the cache lives on the UI thread,
// so each request is handed over to the UI thread, and the file it gives is handed back
// and decoded on the loader thread.
class S3ImageProvider : public QQuickAsyncImageProvider
{
public:
    using CacheSource = std::function<std::shared_ptr<S3CacheManager>()>;
    using BucketSource = std::function<QUrl()>;

    // By default the process's cache and the current deployment's bucket.
    explicit S3ImageProvider(CacheSource cache = {}, BucketSource bucket = {});

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

private:
    CacheSource m_cache;
    BucketSource m_bucket;
};
