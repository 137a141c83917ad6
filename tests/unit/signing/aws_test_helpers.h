#pragma once

// Small builders shared by the aws unit tests: requests written as "Name:value" lines.

#include "signing/sigv4.h"

#include <QStringList>

namespace AwsTest {

inline const QString kEmptyHash =
    QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

// "Name:value" lines (split at the first ':') to header pairs, in order.
inline QList<std::pair<QByteArray, QByteArray>> headers(const QStringList &lines)
{
    QList<std::pair<QByteArray, QByteArray>> out;
    for (const QString &line : lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        out.append({line.left(colon).toUtf8(), line.mid(colon + 1).toUtf8()});
    }
    return out;
}

// "name=value" items (split at the first '=') to decoded query pairs.
inline QList<std::pair<QString, QString>> query(const QStringList &items)
{
    QList<std::pair<QString, QString>> out;
    for (const QString &item : items) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        out.append({item.left(equals), equals < 0 ? QString() : item.mid(equals + 1)});
    }
    return out;
}

inline QList<QByteArray> names(const QString &semicolonList)
{
    QList<QByteArray> out;
    for (const QString &name : semicolonList.split(QLatin1Char(';')))
        out.append(name.toLatin1());
    return out;
}

inline QDateTime utc(const QString &isoWithZ)
{
    return QDateTime::fromString(isoWithZ, Qt::ISODateWithMs);
}

} // namespace AwsTest
