#pragma once

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

// Counts consecutive failures per key (for example a user's sub) and, from the
// allowedFailures-th one on, locks the key: first for firstLockSeconds, doubling with each
// further failure up to maxLockSeconds. A success forgets the key. Kept in memory only: a
// restart lifts every lock.
//
// A check takes its place in the count before it runs (begin()) and settles it when it is
// done, so checks running at the same time cannot pass the limit between them: with
// allowedFailures = 5, sixteen simultaneous wrong guesses get five checks, the rest are
// refused as locked. Once past the allowance, one check at a time is let through whenever a
// lock has run out.
class AttemptLimiter
{
public:
    // One check in progress. Settle it with succeeded() or failed(); a check abandoned
    // without either (an error before the answer was known) counts for nothing.
    class Attempt
    {
    public:
        Attempt(Attempt &&other) noexcept;
        Attempt(const Attempt &) = delete;
        Attempt &operator=(const Attempt &) = delete;
        Attempt &operator=(Attempt &&) = delete;
        ~Attempt();

        void succeeded();
        void failed(qint64 nowSeconds);

    private:
        friend class AttemptLimiter;
        Attempt(AttemptLimiter *limiter, QString key) : m_limiter(limiter), m_key(std::move(key)) {}
        AttemptLimiter *m_limiter = nullptr; // null once settled
        QString m_key;
    };

    AttemptLimiter(int allowedFailures, qint64 firstLockSeconds, qint64 maxLockSeconds);

    // None while the key is locked, or while the checks already running would use up what
    // is left of its allowance.
    std::optional<Attempt> begin(const QString &key, qint64 nowSeconds);
    bool isLocked(const QString &key, qint64 nowSeconds) const;
    void reset(const QString &key);

private:
    struct Entry
    {
        int failures = 0;
        int running = 0;
        qint64 lockedUntil = 0;
    };
    void settle(const QString &key, std::optional<bool> success, qint64 nowSeconds);

    const int m_allowedFailures;
    const qint64 m_firstLock;
    const qint64 m_maxLock;
    mutable std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
};
