#include "attempt_limiter.h"

#include <algorithm>

AttemptLimiter::AttemptLimiter(int allowedFailures, qint64 firstLockSeconds, qint64 maxLockSeconds)
    : m_allowedFailures(allowedFailures), m_firstLock(firstLockSeconds), m_maxLock(maxLockSeconds)
{
}

bool AttemptLimiter::isLocked(const QString &key, qint64 nowSeconds) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.constFind(key);
    return it != m_entries.cend() && it->lockedUntil > nowSeconds;
}

void AttemptLimiter::recordFailure(const QString &key, qint64 nowSeconds)
{
    std::lock_guard lock(m_mutex);
    Entry &entry = m_entries[key];
    entry.failures = std::min(entry.failures + 1, 64);
    const int over = entry.failures - m_allowedFailures;
    if (over < 0)
        return;
    const qint64 duration = std::min(m_maxLock, m_firstLock << std::min(over, 20));
    entry.lockedUntil = nowSeconds + duration;
}

void AttemptLimiter::reset(const QString &key)
{
    std::lock_guard lock(m_mutex);
    m_entries.remove(key);
}
