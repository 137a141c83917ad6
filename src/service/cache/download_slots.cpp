#include "download_slots.h"

#include <QTimer>

bool DownloadSlots::tryTake() noexcept
{
    if (m_active >= m_capacity)
        return false;
    ++m_active;
    return true;
}

void DownloadSlots::release()
{
    if (m_waiting.empty()) {
        --m_active;
        return;
    }
    // The slot stays taken: it now belongs to the waiter.
    const std::coroutine_handle<> next = m_waiting.front();
    m_waiting.pop_front();
    QTimer::singleShot(0, [next] { next.resume(); });
}
