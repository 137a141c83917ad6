#pragma once

#include "models/user.h"

#include <QCoroTask>
#include <functional>
#include <optional>

// What the settings screen asks of the identity service, as plain functions so a
// state's test answers them without Cognito. production() goes to the process's UserService
// and AuthenticatedProvider. Errors are thrown as the services throw them.
struct SettingsActions
{
    std::function<QCoro::Task<std::optional<User>>()> currentUser;
    // Signs out through AuthenticatedProvider: the gate then shows the sign-in choices.
    std::function<QCoro::Task<>()> logout;
    // What the content cache keeps on this computer (books, documents, covers, transcripts).
    std::function<qint64()> keptBytes;
    std::function<void()> removeKept;

    static SettingsActions production();
};
