/*
 * Watches one window at a time and latches m_drawn at its first swapped frame, after which no
 * window is listened to.
 */
#include "first_frame.h"

void FirstFrame::setWindow(QQuickWindow *window)
{
    if (window == m_window)
        return;
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    emit windowChanged();
    if (m_window && !m_drawn) {
        // Emitted by the render thread: taken up on this object's thread.
        connect(m_window, &QQuickWindow::frameSwapped, this, [this] {
            // Several frames may already be queued when the first arrives; drawnChanged goes out
            // once.
            if (m_drawn)
                return;
            m_drawn = true;
            disconnect(m_window, nullptr, this, nullptr);
            emit drawnChanged();
        }, Qt::QueuedConnection);
    }
}
