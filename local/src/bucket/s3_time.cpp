/*
 * Converts times to UTC before writing them and reads HTTP dates back as UTC.
 */
#include "s3_time.h"

#include <QLocale>
#include <QTimeZone>

namespace S3Time {

QString iso(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QString httpDate(const QDateTime &time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
}

QDateTime parseHttpDate(const QString &text)
{
    QDateTime time = QLocale::c().toDateTime(text.trimmed(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!time.isValid())
        return QDateTime::fromString(text.trimmed(), Qt::RFC2822Date);
    // The quoted GMT is only matched as text, so the clock reading parses as local time; this
    // keeps it and sets the zone.
    time.setTimeZone(QTimeZone::utc());
    return time;
}

} // namespace S3Time
