#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <QWindow>

// What the app's own title strip (Windows) takes from the native window frame.
class WindowFrame : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr qreal fallbackCaptionHeight = 32;

    using QObject::QObject;

    // The height of the system's own caption for this window at the given scale, in the
    // window's logical pixels; the fallback where the platform gives no metrics.
    Q_INVOKABLE qreal captionHeight(QWindow *window, qreal devicePixelRatio) const;
};
