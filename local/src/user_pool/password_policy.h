#pragma once

#include <QString>

// The pool's password rules: 8 to 256 characters without white space, with upper-case and
// lower-case letters and a digit. Throws AwsError (InvalidPasswordException for a weak
// password, InvalidParameterException for one the API itself refuses).
namespace PasswordPolicy {
void check(const QString &password, const QString &member = QStringLiteral("password"));
} // namespace PasswordPolicy
