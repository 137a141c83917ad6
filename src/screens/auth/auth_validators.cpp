/*
 * Checks one form field at a time and returns its message, or an empty string when it passes; the
 * address is matched against a pattern, while the other three need only be non-empty.
 */
#include "auth_validators.h"

#include <QRegularExpression>

QString AuthValidators::email(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,253}[a-zA-Z0-9])?(?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,253}[a-zA-Z0-9])?)*$)"));
    if (text.isEmpty())
        return QStringLiteral("Email cannot be empty");
    // "$" would also accept a line break at the very end: the match must cover the text.
    const QRegularExpressionMatch match = pattern.match(text);
    // For "a@b" plus a line break the match covers 3 of 4 characters, so the length test rejects
    // it; "a@b" passes, as the dotted part is optional.
    if (!match.hasMatch() || match.capturedLength(0) != text.size())
        return QStringLiteral("Invalid email address");
    return {};
}

QString AuthValidators::password(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("Password cannot be empty") : QString();
}

QString AuthValidators::username(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("Username cannot be empty") : QString();
}

QString AuthValidators::resetCode(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("Confirmation code cannot be empty") : QString();
}
