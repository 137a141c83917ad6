#pragma once

#include <QImage>
#include <QObject>
#include <QQuickAsyncImageProvider>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

class S3CacheManager;
class QQmlEngine;
class QJSEngine;

// Covers from the bucket, for QML: `image://s3/<revision>/<percent-encoded key>`. QML
// never sees a bucket URL. Every image goes through the one S3CacheManager (signed,
// cached on disk, one download per key shared by all askers); anything that fails
// (no key, no credentials, no network, a missing object, an unreadable image) gives the
// fallback cover. Qt asks on its image loader thread; the cache lives on the UI thread,
// so each request is handed over to the UI thread, and the file it gives is handed back
// and decoded on the loader thread.
class S3ImageProvider : public QQuickAsyncImageProvider
{
public:
    static constexpr const char *providerId = "s3";
    static QString fallbackCoverPath(); // ":/korvel/images/cover-not-available.jpeg"

    using CacheSource = std::function<std::shared_ptr<S3CacheManager>()>;
    using BucketSource = std::function<QUrl()>;

    // By default the process's cache and the current deployment's bucket.
    explicit S3ImageProvider(CacheSource cache = {}, BucketSource bucket = {});

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    // The key of an id made by Covers::source(); empty when it is not one.
    static QString keyOfId(const QString &id);

private:
    CacheSource m_cache;
    BucketSource m_bucket;
};

// The image source of a cover key for QML. The revision goes into the URL, so that a
// cover replaced by a new upload of the same file name is fetched again instead of being
// served from QML's own image cache.
class Covers : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    static Covers &instance();
    static Covers *create(QQmlEngine *, QJSEngine *);

    // image://s3/... for a key; the fallback cover itself for an empty key.
    Q_INVOKABLE static QUrl source(const QString &key, int revision = 0);
    int revision() const { return m_revision; }
    // Covers in the bucket changed (an upload replaced some): every cover is asked again.
    void bump();

signals:
    void revisionChanged();

private:
    Covers() = default;
    int m_revision = 0;
};
