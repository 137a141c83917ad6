#pragma once

#include <QHash>
#include <QString>

#include <mutex>

// Counts consecutive failures per key (for example a user's sub) and, from the
// allowedFailures-th one on, locks the key: first for firstLockSeconds, doubling with each
// further failure up to maxLockSeconds. A success forgets the key. Kept in memory only: a
// restart lifts every lock.
class AttemptLimiter
{
public:
    AttemptLimiter(int allowedFailures, qint64 firstLockSeconds, qint64 maxLockSeconds);

    bool isLocked(const QString &key, qint64 nowSeconds) const;
    void recordFailure(const QString &key, qint64 nowSeconds);
    void reset(const QString &key);

private:
    struct Entry
    {
        int failures = 0;
        qint64 lockedUntil = 0;
    };
    const int m_allowedFailures;
    const qint64 m_firstLock;
    const qint64 m_maxLock;
    mutable std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
};
