#include "cache_validity.h"

#include <QLocale>
#include <QTimeZone>

namespace {

// "Wed, 21 Oct 2015 07:28:00 GMT" (the only form servers are meant to send now).
QDateTime httpDate(const QByteArray &text)
{
    QDateTime date = QLocale::c().toDateTime(QString::fromLatin1(text.trimmed()),
                                             QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    date.setTimeZone(QTimeZone::utc());
    return date;
}

} // namespace

namespace CacheValidity {

QDateTime validUntil(const QByteArray &cacheControl, const QByteArray &expires, const QDateTime &now,
                     qint64 fallbackMs)
{
    for (const QByteArray &raw : cacheControl.split(',')) {
        const QByteArray directive = raw.trimmed().toLower();
        if (directive == "no-cache" || directive == "no-store")
            return now;
        if (directive.startsWith("max-age=")) {
            bool ok = false;
            const qint64 seconds = directive.mid(8).replace('"', "").toLongLong(&ok);
            if (ok)
                return now.addSecs(qMax<qint64>(seconds, 0));
        }
    }
    if (!expires.trimmed().isEmpty()) {
        const QDateTime date = httpDate(expires);
        // An Expires that does not read as a date ("0") means already expired.
        return date.isValid() ? date : now;
    }
    return now.addMSecs(fallbackMs);
}

} // namespace CacheValidity
