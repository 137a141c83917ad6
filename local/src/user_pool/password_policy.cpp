/*
 * Tests a password in two stages: first the limits that make the request itself invalid, then the
 * strength rules, throwing at the first one broken. The order decides the error: "Ab 1" is short
 * but contains a space, so it gets the invalid-parameter error.
 */
#include "password_policy.h"

#include "aws_error.h"

#include <QList>

#include <algorithm>

namespace PasswordPolicy {
namespace {

AwsError weak(const QString &reason)
{
    return AwsError(QStringLiteral("InvalidPasswordException"),
                    QStringLiteral("Password did not conform with policy: ") + reason);
}

} // namespace

void check(const QString &password, const QString &member)
{
    const bool hasSpace = std::any_of(password.begin(), password.end(), [](QChar c) { return c.isSpace(); });
    // Counts code points, not UTF-16 units: an emoji stored as a surrogate pair counts once.
    const qsizetype length = password.toUcs4().size();
    if (length == 0 || length > 256 || hasSpace)
        throw AwsError::invalidParameter(
            QStringLiteral("1 validation error detected: Value at '%1' failed to satisfy "
                           "constraint: Member must have length less than or equal to 256 and "
                           "must satisfy regular expression pattern: [\\S]+")
                .arg(member));
    if (length < 8)
        throw weak(QStringLiteral("Password not long enough"));
    // The QChar tests follow Unicode, so a letter such as "Ä" satisfies the upper-case rule.
    if (!std::any_of(password.begin(), password.end(), [](QChar c) { return c.isUpper(); }))
        throw weak(QStringLiteral("Password must have uppercase characters"));
    if (!std::any_of(password.begin(), password.end(), [](QChar c) { return c.isLower(); }))
        throw weak(QStringLiteral("Password must have lowercase characters"));
    if (!std::any_of(password.begin(), password.end(), [](QChar c) { return c.isDigit(); }))
        throw weak(QStringLiteral("Password must have numeric characters"));
}

} // namespace PasswordPolicy
