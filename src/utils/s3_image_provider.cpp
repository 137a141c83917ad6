/*
 * Answers QML's requests for bucket covers without blocking the thread that asks.
 * requestImageResponse() creates the response, moves it to the UI thread and queues start() there.
 * run() then waits for the cached file, has readImage() decode it on a thread pool, stores the
 * image and emits finished(), after which textureFactory() can hand it out. A failed download
 * leaves the fallback path in place, so the answer is still an image.
 */
#include "s3_image_provider.h"

#include "core/deployment_settings.h"
#include "core/logging.h"
#include "service/cache/s3_cache_manager.h"
#include "utils/s3.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QCoreApplication>
#include <QImageReader>
#include <QJSEngine>
#include <QPointer>
#include <QQuickTextureFactory>
#include <QtConcurrent>

namespace {

QImage readImage(const QString &path, const QSize &requested)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    // The path check ends the recursion when the fallback itself cannot be read; the result is
    // then a null image.
    if (image.isNull() && path != S3ImageProvider::fallbackCoverPath())
        return readImage(S3ImageProvider::fallbackCoverPath(), requested);
    if (!image.isNull() && requested.isValid() && (requested.width() > 0 || requested.height() > 0)) {
        // A side of zero or less sets no limit: a 600 × 880 image requested at 300 × 0 is bounded
        // by 300 × 880 and becomes 300 × 440. Smaller images are not enlarged.
        const QSize bound(requested.width() > 0 ? requested.width() : image.width(),
                          requested.height() > 0 ? requested.height() : image.height());
        if (image.width() > bound.width() || image.height() > bound.height())
            image = image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

// Lives on the UI thread from its first moment, so the coroutine that answers it can
// check with a QPointer that Qt has not deleted it meanwhile.
class S3ImageResponse : public QQuickImageResponse
{
public:
    S3ImageResponse(QString key, QSize requested) : m_key(std::move(key)), m_requested(requested) {}

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }

    void start(std::shared_ptr<S3CacheManager> cache, QUrl bucket) { run(this, std::move(cache), std::move(bucket)); }

private:
    // Static, with its arguments held by the coroutine, because the response may be deleted during
    // a wait. Key and size are copied before the first co_await, and self is not used again until
    // it has been checked.
    static QCoro::Task<> run(QPointer<S3ImageResponse> self, std::shared_ptr<S3CacheManager> cache, QUrl bucket)
    {
        const QString key = self->m_key;
        const QSize requested = self->m_requested;
        QString path = S3ImageProvider::fallbackCoverPath();
        if (!key.isEmpty() && cache) {
            try {
                path = co_await cache->getSingleFile(S3Utils::downloadUrl(bucket, key), key);
            } catch (const std::exception &e) {
                qCWarning(lcCache) << "Cover" << key << "not available:" << e.what();
            }
        }
        QImage image = co_await QtConcurrent::run(readImage, path, requested);
        if (!self)
            co_return;
        self->m_image = std::move(image);
        emit self->finished();
    }

    QString m_key;
    QSize m_requested;
    QImage m_image;
};

} // namespace

QString S3ImageProvider::fallbackCoverPath()
{
    return QStringLiteral(":/korvel/images/cover-not-available.jpeg");
}

// An empty function selects the default source. Both sources are called for each request, so a
// changed bucket applies from the next request on.
S3ImageProvider::S3ImageProvider(CacheSource cache, BucketSource bucket)
    : m_cache(cache ? std::move(cache) : CacheSource([] { return S3CacheManager::instance(); })),
      m_bucket(bucket ? std::move(bucket) : BucketSource([] { return DeploymentSettings::current().bucketUrl; }))
{
}

QString S3ImageProvider::keyOfId(const QString &id)
{
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    return QUrl::fromPercentEncoding(id.mid(slash + 1).toUtf8());
}

QQuickImageResponse *S3ImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    auto *response = new S3ImageResponse(keyOfId(id), requestedSize);
    QThread *ui = QCoreApplication::instance()->thread();
    // An object can only be moved away by the thread it belongs to, so this happens right after
    // its creation here.
    response->moveToThread(ui);
    // The sources are captured as copies and called on the UI thread. Because the response is the
    // context object, the queued call is dropped if it is deleted first.
    QMetaObject::invokeMethod(
        response, [response, cache = m_cache, bucket = m_bucket] { response->start(cache(), bucket()); },
        Qt::QueuedConnection);
    return response;
}

Covers &Covers::instance()
{
    static Covers *covers = new Covers; // lives as long as the process
    return *covers;
}

Covers *Covers::create(QQmlEngine *, QJSEngine *)
{
    // Without this the QML engine would take ownership of the object and delete it with itself,
    // although C++ still uses it.
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

QUrl Covers::source(const QString &key, int revision)
{
    if (key.isEmpty())
        return QUrl(QStringLiteral("qrc") + S3ImageProvider::fallbackCoverPath());
    // The key goes in last, so no later arg() can mistake its percent signs for place markers.
    return QUrl(QStringLiteral("image://%1/%2/%3")
                    .arg(QLatin1String(S3ImageProvider::providerId))
                    .arg(revision)
                    .arg(QString::fromLatin1(QUrl::toPercentEncoding(key))));
}

void Covers::bump()
{
    ++m_revision;
    emit revisionChanged();
}
