/*
 * Reads members of a JSON request object into Qt types and throws an AwsError for a bad member, so
 * callers get either usable values or an exception. requiredString builds on optionalString, and
 * attributeList uses both for its entries. They share one rule: an absent member and an explicit
 * null count as the same, while a value of another type is refused, not converted.
 */
#include "json_input.h"

#include "aws_error.h"

#include <QJsonArray>

namespace JsonInput {
namespace {

AwsError wrongType(const QString &member, const char *expected)
{
    return AwsError(QStringLiteral("SerializationException"),
                    QStringLiteral("Member '%1' must be %2.").arg(member, QLatin1String(expected)));
}

QString camel(const QString &member)
{
    // Only the first character changes: "UserPoolId" becomes "userPoolId".
    return member.isEmpty() ? member : member.left(1).toLower() + member.mid(1);
}

} // namespace

QString missingMemberMessage(const QString &member)
{
    return QStringLiteral("1 validation error detected: Value null at '%1' failed to satisfy "
                          "constraint: Member must not be null")
        .arg(camel(member));
}

std::optional<QString> optionalString(const QJsonObject &body, const QString &member)
{
    const QJsonValue value = body.value(member);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw wrongType(member, "a string");
    return value.toString();
}

QString requiredString(const QJsonObject &body, const QString &member)
{
    auto value = optionalString(body, member);
    // Only an absent or null member is missing here; "" passes, so a caller that needs text must
    // test for it.
    if (!value)
        throw AwsError::invalidParameter(missingMemberMessage(member));
    return *value;
}

QMap<QString, QString> stringMap(const QJsonObject &body, const QString &member)
{
    const QJsonValue value = body.value(member);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isObject())
        throw wrongType(member, "an object");
    QMap<QString, QString> out;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isNull())
            continue;
        // The key joins the member in the message, as in "Member 'Outer.key' must be a string."
        if (!it.value().isString())
            throw wrongType(member + u'.' + it.key(), "a string");
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

QList<Attribute> attributeList(const QJsonObject &body, const QString &member, bool required)
{
    const QJsonValue value = body.value(member);
    if (value.isUndefined() || value.isNull()) {
        if (required)
            throw AwsError::invalidParameter(missingMemberMessage(member));
        return {};
    }
    if (!value.isArray())
        throw wrongType(member, "a list");
    QList<Attribute> out;
    for (const QJsonValue &entry : value.toArray()) {
        if (!entry.isObject())
            throw wrongType(member, "a list of {\"Name\", \"Value\"} objects");
        const QJsonObject object = entry.toObject();
        // An entry without a Name is reported as 'name' alone, without the list it came from.
        const QString name = requiredString(object, QStringLiteral("Name"));
        // Entries keep their list order and repeated names are all kept, so duplicates are the
        // caller's to resolve.
        out.append({name, optionalString(object, QStringLiteral("Value")).value_or(QString())});
    }
    return out;
}

} // namespace JsonInput
