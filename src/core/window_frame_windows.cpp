/*
 * Converts the system's caption height to logical pixels: 48 pixels at a scale of 1.5 give 32.
 */
#include "window_frame.h"

#include "caption_metrics_windows.h"

#include <QWindow>

qreal WindowFrame::captionHeight(QWindow *window, qreal devicePixelRatio) const
{
    const int pixels = WindowsCaptionMetrics::captionPixels(window ? reinterpret_cast<void *>(window->winId()) : nullptr);
    // Also keeps a zero scale out of the division.
    if (pixels <= 0 || devicePixelRatio <= 0)
        return fallbackCaptionHeight;
    return pixels / devicePixelRatio;
}
