#include "window_frame.h"

#include <QWindow>
#include <windows.h>

qreal WindowFrame::captionHeight(QWindow *window, qreal devicePixelRatio) const
{
    const UINT dpi = window ? GetDpiForWindow(reinterpret_cast<HWND>(window->winId())) : GetDpiForSystem();
    const int pixels = GetSystemMetricsForDpi(SM_CYCAPTION, dpi) + GetSystemMetricsForDpi(SM_CYSIZEFRAME, dpi)
                     + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
    if (pixels <= 0 || devicePixelRatio <= 0)
        return fallbackCaptionHeight;
    return pixels / devicePixelRatio;
}
