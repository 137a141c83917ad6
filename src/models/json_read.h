#pragma once

#include "instant.h"

#include <QJsonObject>
#include <QMetaEnum>
#include <QString>
#include <optional>
#include <stdexcept>

// A JSON object that does not read as the record asked for. The message names the
// record, the key and what was wrong.
class RecordError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

namespace JsonRead {

[[noreturn]] void fail(const char *record, const QString &key, const QString &why);

QString requiredString(const QJsonObject &json, const char *record, const QString &key);
// Missing or null gives nothing; a value of another type is an error.
std::optional<QString> optionalString(const QJsonObject &json, const char *record, const QString &key);
QJsonObject requiredObject(const QJsonObject &json, const char *record, const QString &key);
std::optional<QJsonObject> optionalObject(const QJsonObject &json, const char *record, const QString &key);
Instant requiredInstant(const QJsonObject &json, const char *record, const QString &key);
qint64 parseInteger(const QString &text, const char *record, const QString &key);

template<typename E>
E requiredEnum(const QJsonObject &json, const char *record, const QString &key)
{
    const QString name = requiredString(json, record, key);
    bool ok = false;
    const int value = QMetaEnum::fromType<E>().keyToValue(name.toUtf8().constData(), &ok);
    if (!ok)
        fail(record, key, QStringLiteral("\"%1\" is not a member of %2").arg(name, QLatin1String(QMetaEnum::fromType<E>().name())));
    return static_cast<E>(value);
}

} // namespace JsonRead
