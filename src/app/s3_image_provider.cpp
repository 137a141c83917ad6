#include "s3_image_provider.h"

#include "core/deployment_settings.h"
#include "core/freed_memory.h"
#include "core/logging.h"
#include "provider/root_objects.h"
#include "service/cache/s3_cache_manager.h"
#include "utils/covers.h"
#include "utils/s3.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QImageReader>
#include <QMutex>
#include <QQuickTextureFactory>

namespace {

QImage readImage(const QString &path, const QSize &requested)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid() && (requested.width() > 0 || requested.height() > 0)) {
        const QSize bound(requested.width() > 0 ? requested.width() : stored.width(),
                          requested.height() > 0 ? requested.height() : stored.height());
        // Decoded straight at the size asked where the format can (JPEG), scaled right
        // after reading where it cannot; never larger than the file.
        if (stored.width() > bound.width() || stored.height() > bound.height())
            reader.setScaledSize(stored.scaled(bound, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull() && path != Covers::fallbackPath())
        return readImage(Covers::fallbackPath(), requested);
    return image;
}

class S3ImageResponse;

// Where the UI thread hands its answer to a response that lives on Qt's image loader
// thread: cleared when the response goes, so an answer for a response Qt dropped (or an
// engine that is gone) goes nowhere.
struct Handoff
{
    QMutex mutex;
    S3ImageResponse *response = nullptr;
};

// Stays on the loader thread that made it: it is answered through that thread's event
// loop, so `finished` always comes after Qt has connected to it.
class S3ImageResponse : public QQuickImageResponse
{
public:
    S3ImageResponse(std::shared_ptr<Handoff> handoff, QSize requested)
        : m_handoff(std::move(handoff)), m_requested(requested)
    {
        m_handoff->response = this;
    }
    ~S3ImageResponse() override
    {
        QMutexLocker lock(&m_handoff->mutex);
        m_handoff->response = nullptr;
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }

    // On the loader thread: decodes the file and tells Qt. Covers come and go as a library
    // scrolls: the memory of those gone is returned once the scrolling stops.
    void deliver(const QString &path)
    {
        m_image = readImage(path, m_requested);
        emit finished();
        FreedMemory::returnSoon();
    }

private:
    std::shared_ptr<Handoff> m_handoff;
    QSize m_requested;
    QImage m_image;
};

void handOver(const std::shared_ptr<Handoff> &handoff, const QString &path)
{
    QMutexLocker lock(&handoff->mutex);
    if (S3ImageResponse *response = handoff->response)
        QMetaObject::invokeMethod(response, [response, path] { response->deliver(path); }, Qt::QueuedConnection);
}

// On the UI thread, where the cache lives.
QCoro::Task<> fetchCover(std::shared_ptr<Handoff> handoff, QString key, std::shared_ptr<S3CacheManager> cache,
                         QUrl bucket)
{
    QString path = Covers::fallbackPath();
    if (!key.isEmpty() && cache) {
        try {
            path = co_await cache->getSingleFile(S3Utils::downloadUrl(bucket, key), key);
        } catch (const DownloadWithdrawn &) {
            qCDebug(lcCache) << "Cover" << key << "withdrawn while it was downloading";
        } catch (const std::exception &e) {
            qCWarning(lcCache) << "Cover" << key << "not available:" << e.what();
        }
    }
    handOver(handoff, path);
}

} // namespace

S3ImageProvider::S3ImageProvider(CacheSource cache, BucketSource bucket)
    : m_cache(cache ? std::move(cache) : CacheSource([] { return RootObjects::cache(); })),
      m_bucket(bucket ? std::move(bucket) : BucketSource([] { return DeploymentSettings::current().bucketUrl; }))
{
}

QQuickImageResponse *S3ImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    auto handoff = std::make_shared<Handoff>();
    auto *response = new S3ImageResponse(handoff, requestedSize);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [handoff, key = Covers::keyOfId(id), cache = m_cache, bucket = m_bucket] { fetchCover(handoff, key, cache(), bucket()); },
        Qt::QueuedConnection);
    return response;
}
