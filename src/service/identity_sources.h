#pragma once

#include "signing/sigv4.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class UserService;

// What the library and analytics services ask of the identity service, as plain
// functions so a test can answer them without Cognito.
using AccessTokenSource = std::function<QCoro::Task<std::optional<QString>>()>;
using CredentialsSource = std::function<QCoro::Task<std::optional<AwsCredentials>>()>;
using GuestCredentialsSource = std::function<QCoro::Task<AwsCredentials>()>;
using UserIdSource = std::function<QCoro::Task<std::optional<QString>>()>;

namespace IdentitySources {

// The access token of the session, or nothing without one (also after a sign-out). Any
// other failure of the lookup (a refresh that failed) is passed on.
AccessTokenSource accessToken(UserService &service);
// The signed-in user's identity-pool credentials. A lookup that throws (for instance
// after a sign-out) is logged and gives nothing.
CredentialsSource credentials(UserService &service);
// Guest credentials of the same identity pool; a failure is passed on.
GuestCredentialsSource guestCredentials(UserService &service);
// The "sub" of the signed-in user, or nothing; a lookup that throws gives nothing.
UserIdSource currentUserId(UserService &service);

} // namespace IdentitySources
