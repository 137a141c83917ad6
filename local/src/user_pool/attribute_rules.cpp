/*
 * Checks the user attributes a client wants to write and returns them as a map from name to value.
 * The first attribute that breaks a rule throws an AwsError, so a caller gets the whole set or
 * nothing. An empty list gives an empty map.
 */
#include "attribute_rules.h"

#include "aws_error.h"

#include <QRegularExpression>
#include <QSet>

namespace AttributeRules {
namespace {

// Names are compared exactly, so "Email" is not found. The set is built on first use and shared by
// later calls.
const QSet<QString> &standardAttributes()
{
    static const QSet<QString> names{
        QStringLiteral("address"),
        QStringLiteral("birthdate"),
        QStringLiteral("email"),
        QStringLiteral("family_name"),
        QStringLiteral("gender"),
        QStringLiteral("given_name"),
        QStringLiteral("locale"),
        QStringLiteral("middle_name"),
        QStringLiteral("name"),
        QStringLiteral("nickname"),
        QStringLiteral("phone_number"),
        QStringLiteral("picture"),
        QStringLiteral("preferred_username"),
        QStringLiteral("profile"),
        QStringLiteral("updated_at"),
        QStringLiteral("website"),
        QStringLiteral("zoneinfo"),
    };
    return names;
}

// Names a client may not set, whatever the value. The "cognito:" test covers the whole prefix.
bool serverOwned(const QString &name)
{
    return name == QLatin1String("sub") || name == QLatin1String("email_verified") ||
           name == QLatin1String("phone_number_verified") || name == kStorageUsedBytes ||
           name.startsWith(QLatin1String("cognito:"));
}

} // namespace

QMap<QString, QString> clientWritable(const QList<JsonInput::Attribute> &attributes)
{
    QMap<QString, QString> out;
    for (const auto &attribute : attributes) {
        const QString &name = attribute.name;
        if (name.isEmpty() || name.size() > 32)
            throw AwsError::invalidParameter(
                QStringLiteral("1 validation error detected: Value at 'userAttributes.member.name' "
                               "failed to satisfy constraint: Member must have length between 1 "
                               "and 32"));
        // Only the upper bound is checked, so an empty value passes. size() counts UTF-16 units,
        // so a character outside the basic plane counts as two.
        if (attribute.value.size() > 2048)
            throw AwsError::invalidParameter(
                QStringLiteral("1 validation error detected: Value at "
                               "'userAttributes.member.value' failed to satisfy constraint: "
                               "Member must have length less than or equal to 2048"));
        // Must come before the schema check: "sub" is not in the standard set and would otherwise
        // be reported as nonexistent instead of not authorized.
        if (serverOwned(name))
            throw AwsError::notAuthorized(
                QStringLiteral("A client attempted to write unauthorized attribute"));
        // Custom names: "custom:" and 1 to 20 letters, digits, marks, symbols or punctuation.
        static const QRegularExpression customName(
            QStringLiteral("^custom:[\\p{L}\\p{M}\\p{S}\\p{N}\\p{P}]{1,20}$"));
        const bool custom = customName.match(name).hasMatch();
        if (!custom && !standardAttributes().contains(name))
            throw AwsError::invalidParameter(QStringLiteral("Attribute does not exist in the schema."));
        // If a name occurs twice, the later value replaces the earlier one.
        out.insert(name, attribute.value);
    }
    return out;
}

} // namespace AttributeRules
