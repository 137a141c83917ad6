#pragma once

#include <QDateTime>
#include <QString>

// The time formats of S3's answers and conditional requests.
namespace S3Time {
QString iso(const QDateTime &time);           // 2024-03-05T14:22:09Z
QString httpDate(const QDateTime &time);      // Tue, 05 Mar 2024 14:22:09 GMT
QDateTime parseHttpDate(const QString &text); // IMF-fixdate or RFC 2822; invalid when neither
} // namespace S3Time
