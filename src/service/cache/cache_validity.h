#pragma once

#include <QByteArray>
#include <QDateTime>

// Until when a downloaded copy may be served without asking again, from the answer's
// caching headers: Cache-Control max-age wins over Expires; no-cache or no-store make it
// stale at once; without either header it stays valid for `fallbackMs`.
namespace CacheValidity {

QDateTime validUntil(const QByteArray &cacheControl, const QByteArray &expires, const QDateTime &now,
                     qint64 fallbackMs);

} // namespace CacheValidity
