/*
 * Keeps pending consent requests and issued codes in two maps that work alike. The public methods
 * take the mutex and hand their map to add or take, which do no locking themselves and must be
 * called with it held.
 */
#include "notion_oauth_grants.h"

#include "random_text.h"

#include <algorithm>

QString NotionOAuthGrants::add(std::map<QString, Entry> &entries, const Authorization &authorization,
                               const QString &id)
{
    const Clock::time_point now = Clock::now();
    // Expired entries go first, so a live one is dropped only when live ones alone fill the map.
    std::erase_if(entries, [now](const auto &entry) { return entry.second.expires <= now; });
    if (entries.size() >= kMaxPending) {
        // The map is ordered by id, not by age, hence the search. With one lifetime for all, the
        // earliest expiry marks the oldest entry.
        const auto oldest = std::min_element(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
            return a.second.expires < b.second.expires;
        });
        entries.erase(oldest);
    }
    entries[id] = Entry{authorization, now + kLifetime};
    return id;
}

std::optional<NotionOAuthGrants::Authorization> NotionOAuthGrants::take(std::map<QString, Entry> &entries,
                                                                        const QString &id)
{
    const auto found = entries.find(id);
    if (found == entries.end())
        return std::nullopt;
    // Copied before erase, which invalidates the iterator. Erasing ahead of the expiry check
    // removes a stale entry too.
    const Entry entry = found->second;
    entries.erase(found);
    if (entry.expires <= Clock::now())
        return std::nullopt;
    return entry.authorization;
}

QString NotionOAuthGrants::addRequest(const Authorization &authorization)
{
    std::lock_guard lock(m_mutex);
    return add(m_requests, authorization, RandomText::hex(16));
}

std::optional<NotionOAuthGrants::Authorization> NotionOAuthGrants::takeRequest(const QString &requestId)
{
    std::lock_guard lock(m_mutex);
    return take(m_requests, requestId);
}

QString NotionOAuthGrants::issueCode(const Authorization &authorization)
{
    std::lock_guard lock(m_mutex);
    return add(m_codes, authorization, RandomText::uuid());
}

std::optional<NotionOAuthGrants::Authorization> NotionOAuthGrants::redeemCode(const QString &code)
{
    std::lock_guard lock(m_mutex);
    return take(m_codes, code);
}
