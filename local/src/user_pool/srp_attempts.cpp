/*
 * Holds pending sign-ins in a mutex-guarded hash: add prunes stale entries and stores the new one
 * under a random key, and take removes it again.
 */
#include "srp_attempts.h"

#include "random_text.h"

namespace {
constexpr qsizetype kMaxPending = 20000;
}

QString SrpAttempts::add(Attempt attempt)
{
    const QString block = RandomText::base64(48);
    std::lock_guard lock(m_mutex);
    // The new attempt's own createdAt serves as the current time, so callers must set it before
    // add.
    prune(attempt.createdAt);
    if (m_attempts.size() >= kMaxPending) // a flood of unanswered sign-ins: drop one
        m_attempts.erase(m_attempts.begin());
    m_attempts.insert(block, std::move(attempt));
    return block;
}

std::optional<SrpAttempts::Attempt> SrpAttempts::take(const QString &secretBlock, qint64 nowSeconds)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_attempts.find(secretBlock);
    if (it == m_attempts.end())
        return std::nullopt;
    Attempt attempt = *it;
    // Erased before the age test, so a late answer uses the attempt up too. An age of 180 seconds
    // still passes; 181 does not.
    m_attempts.erase(it);
    if (nowSeconds - attempt.createdAt > kMaxAgeSeconds || nowSeconds < attempt.createdAt)
        return std::nullopt;
    return attempt;
}

void SrpAttempts::prune(qint64 nowSeconds)
{
    for (auto it = m_attempts.begin(); it != m_attempts.end();) {
        if (nowSeconds - it->createdAt > kMaxAgeSeconds)
            it = m_attempts.erase(it);
        else
            ++it;
    }
}
