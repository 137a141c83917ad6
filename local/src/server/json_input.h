#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// Typed access to the members of an AWS JSON request body. A member of the wrong JSON type
// is a SerializationException (as AWS answers), a missing required one an
// InvalidParameterException worded like Cognito's validation errors.
namespace JsonInput {

struct Attribute
{
    QString name;
    QString value;
};

std::optional<QString> optionalString(const QJsonObject &body, const QString &member);
QString requiredString(const QJsonObject &body, const QString &member);
// A map of text to text; members whose value is null are left out (clients send
// "DEVICE_KEY": null).
QMap<QString, QString> stringMap(const QJsonObject &body, const QString &member);
// [{"Name": ..., "Value": ...}, ...]; a missing Value reads as "".
QList<Attribute> attributeList(const QJsonObject &body, const QString &member, bool required);

// "1 validation error detected: Value null at 'x' failed to satisfy constraint: ..."
QString missingMemberMessage(const QString &member);

} // namespace JsonInput
