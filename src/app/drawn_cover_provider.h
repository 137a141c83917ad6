#pragma once

#include <QQuickImageProvider>

// Covers the app draws for items without one, for QML, at the image sources
// Covers::source() makes without a key. Drawn on the image loader thread, never on the UI
// thread (covers are not asked for asynchronously).
class DrawnCoverProvider : public QQuickImageProvider
{
public:
    DrawnCoverProvider()
        : QQuickImageProvider(QQuickImageProvider::Image, QQmlImageProviderBase::ForceAsynchronousImageLoading)
    {
    }

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
