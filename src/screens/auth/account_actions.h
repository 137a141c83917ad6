#pragma once

#include "models/user.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

// What the sign-in screens ask of the identity service and the library state, as plain
// functions so a state's test answers them without Cognito. production() goes to the process's
// UserService, AuthenticatedProvider and providers. Errors are thrown as the services
// throw them (CognitoError with its code, or anything else).
struct AccountActions
{
    std::function<QCoro::Task<std::optional<User>>(QString email, QString password)> login;
    std::function<QCoro::Task<User>(QString email, QString password, QString username)> signUp;
    std::function<QCoro::Task<bool>(QString email, QString code)> confirmAccount;
    std::function<QCoro::Task<>(QString email)> resendConfirmationCode;
    std::function<QCoro::Task<>(QString email)> initiateForgotPassword;
    std::function<QCoro::Task<>(QString email, QString code, QString newPassword)> completeForgotPassword;
    // Starts the reload of books and highlights without waiting (after a login).
    std::function<void()> reloadLibrary;
    // True when the credential store did not keep the session: it lasts for this run.
    std::function<bool()> sessionLastsForThisRunOnly;

    static AccountActions production();
};
