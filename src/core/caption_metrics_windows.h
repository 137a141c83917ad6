#pragma once

// The height of the system's own window caption, without Qt: caption, sizing frame and
// padded border at the DPI of the window (or of the system when there is no window yet).
namespace WindowsCaptionMetrics {

// In physical pixels; 0 or less when the system gives no metrics. `window` is an HWND.
int captionPixels(void *window);

} // namespace WindowsCaptionMetrics
