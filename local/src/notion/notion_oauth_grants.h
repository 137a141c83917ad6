#pragma once

#include <QString>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>

// The pending state of the Notion OAuth stand-in, in memory (a restart forgets it, as an
// expired code would be): authorisation requests shown on the consent page, and the codes
// handed out when the user allows. Both are single use and live ten minutes; at most
// kMaxPending of each are kept, the oldest dropped first.
class NotionOAuthGrants
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::minutes kLifetime{10};
    static constexpr size_t kMaxPending = 1000;

    struct Authorization
    {
        QString clientId;
        QString redirectUri;
        QString state; // echoed back to the redirect URI; may be empty
    };

    // A new consent-page request id for this authorisation.
    QString addRequest(const Authorization &authorization);
    // The authorisation of a consent-page request, removed; none when unknown or expired.
    std::optional<Authorization> takeRequest(const QString &requestId);

    // A new code for an allowed authorisation.
    QString issueCode(const Authorization &authorization);
    // The authorisation a code was issued for, removed (a code is spent by its first use,
    // whatever the outcome); none when unknown, used or expired.
    std::optional<Authorization> redeemCode(const QString &code);

private:
    struct Entry
    {
        Authorization authorization;
        Clock::time_point expires;
    };
    static QString add(std::map<QString, Entry> &entries, const Authorization &authorization, const QString &id);
    static std::optional<Authorization> take(std::map<QString, Entry> &entries, const QString &id);

    std::mutex m_mutex;
    std::map<QString, Entry> m_requests;
    std::map<QString, Entry> m_codes;
};
