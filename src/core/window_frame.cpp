/*
 * Gives the fixed fallback height on platforms other than Windows.
 */
#include "window_frame.h"

#ifndef Q_OS_WIN
qreal WindowFrame::captionHeight(QWindow *, qreal) const
{
    return fallbackCaptionHeight;
}
#endif
