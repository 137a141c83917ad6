/*
 * Limits failed checks per key by counting finished failures and checks still running. begin()
 * reserves a place and hands out an Attempt, which gives it back through settle() exactly once, at
 * the latest in its destructor. The limiter must therefore outlive its Attempts. One mutex guards
 * the entries.
 */
#include "attempt_limiter.h"

#include <algorithm>
#include <utility>

// Emptying the source matters in begin(): its temporary dies while the mutex is held, and settling
// there would lock the same mutex again.
AttemptLimiter::Attempt::Attempt(Attempt &&other) noexcept
    : m_limiter(std::exchange(other.m_limiter, nullptr)), m_key(std::move(other.m_key))
{
}

AttemptLimiter::Attempt::~Attempt()
{
    if (m_limiter)
        m_limiter->settle(m_key, std::nullopt, 0);
}

void AttemptLimiter::Attempt::succeeded()
{
    if (m_limiter)
        std::exchange(m_limiter, nullptr)->settle(m_key, true, 0);
}

void AttemptLimiter::Attempt::failed(qint64 nowSeconds)
{
    if (m_limiter)
        std::exchange(m_limiter, nullptr)->settle(m_key, false, nowSeconds);
}

AttemptLimiter::AttemptLimiter(int allowedFailures, qint64 firstLockSeconds, qint64 maxLockSeconds)
    : m_allowedFailures(allowedFailures), m_firstLock(firstLockSeconds), m_maxLock(maxLockSeconds)
{
}

std::optional<AttemptLimiter::Attempt> AttemptLimiter::begin(const QString &key, qint64 nowSeconds)
{
    std::lock_guard lock(m_mutex);
    Entry &entry = m_entries[key];
    if (entry.lockedUntil > nowSeconds)
        return std::nullopt;
    // With 5 allowed and 3 failures, two checks may run at once; from 5 failures on, one.
    const int allowance = entry.failures < m_allowedFailures ? m_allowedFailures - entry.failures : 1;
    if (entry.running >= allowance)
        return std::nullopt;
    ++entry.running;
    return Attempt(this, key);
}

bool AttemptLimiter::isLocked(const QString &key, qint64 nowSeconds) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.constFind(key);
    return it != m_entries.cend() && it->lockedUntil > nowSeconds;
}

void AttemptLimiter::reset(const QString &key)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    // Erasing the entry would let old checks, when they settle, free places taken by newer ones.
    if (it->running > 0)
        *it = Entry{0, it->running, 0}; // the running checks still settle against it
    else
        m_entries.erase(it);
}

void AttemptLimiter::settle(const QString &key, std::optional<bool> success, qint64 nowSeconds)
{
    std::lock_guard lock(m_mutex);
    Entry &entry = m_entries[key];
    entry.running = std::max(0, entry.running - 1);
    if (success && *success) {
        entry.failures = 0;
        entry.lockedUntil = 0;
    } else if (success) {
        entry.failures = std::min(entry.failures + 1, 64);
        const int over = entry.failures - m_allowedFailures;
        // With 5 allowed, a first lock of 60 and a maximum of 3600, the fifth failure locks for 60
        // seconds, the sixth for 120, the eleventh for 3600 instead of 3840.
        if (over >= 0)
            entry.lockedUntil = nowSeconds + std::min(m_maxLock, m_firstLock << std::min(over, 20));
    }
    if (entry.failures == 0 && entry.running == 0 && entry.lockedUntil == 0)
        m_entries.remove(key);
}
