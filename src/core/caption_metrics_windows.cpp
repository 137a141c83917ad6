/*
 * Asks Windows for three metrics at one and the same DPI and adds them, so all parts of the sum
 * are scaled alike.
 */
#include "caption_metrics_windows.h"

#include <windows.h>

namespace WindowsCaptionMetrics {

int captionPixels(void *window)
{
    const UINT dpi = window ? GetDpiForWindow(static_cast<HWND>(window)) : GetDpiForSystem();
    if (dpi == 0)
        return 0; // an invalid window
    return GetSystemMetricsForDpi(SM_CYCAPTION, dpi) + GetSystemMetricsForDpi(SM_CYSIZEFRAME, dpi)
         + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
}

} // namespace WindowsCaptionMetrics
