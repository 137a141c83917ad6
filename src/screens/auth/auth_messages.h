#pragma once

#include <QString>
#include <exception>

// The message a sign-in screen shows for an error of the identity service. For the
// Cognito codes listed for the action, Cognito's own message; for any other Cognito code,
// the action's fallback; for an error that is not Cognito's, its second fallback.
namespace AuthMessages {

enum class Action { Login, SignUp, Confirm, Resend, ResetRequest, ResetComplete };

QString forError(Action action, const std::exception &error);
QString forCurrentException(Action action); // inside a catch (...) block

} // namespace AuthMessages
