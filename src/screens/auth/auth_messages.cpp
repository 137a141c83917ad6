/*
 * Turns a caught error into the text to show, using one rule per action. ruleFor() gives the codes
 * whose own message is shown and two fallbacks, and forError() chooses by the type and code of the
 * error. forCurrentException() rethrows the exception in hand to recover its type, then goes the
 * same way.
 */
#include "auth_messages.h"

#include "aws/aws_json_client.h"

#include <QStringList>

namespace AuthMessages {

namespace {
struct Rule
{
    QStringList ownMessageCodes;
    QString otherCognitoCode;
    QString otherError;
};

Rule ruleFor(Action action)
{
    switch (action) {
    case Action::Login:
        return {{"UserNotConfirmedException", "InvalidParameterException", "NotAuthorizedException",
                 "UserNotFoundException", "ResourceNotFoundException"},
                "An unknown client error occured",
                "An unknown error occurred"};
    case Action::SignUp:
        return {{"UsernameExistsException", "InvalidParameterException", "InvalidPasswordException",
                 "ResourceNotFoundException"},
                "Unknown client error occurred",
                "Unknown error occurred"};
    case Action::Confirm:
        return {{"InvalidParameterException", "CodeMismatchException", "NotAuthorizedException",
                 "UserNotFoundException", "ResourceNotFoundException"},
                "Unknown client error occurred",
                "Unknown error occurred"};
    case Action::Resend:
        return {{"LimitExceededException", "InvalidParameterException", "ResourceNotFoundException"},
                "Unknown client error occurred",
                "Unknown error occurred"};
    case Action::ResetRequest:
        // With no codes listed, Cognito's own message is never shown for this action, and both
        // fallbacks read the same.
        return {{}, "Unknown error occured.", "Unknown error occured."};
    case Action::ResetComplete:
        return {{"InvalidParameterException", "CodeMismatchException", "ExpiredCodeException",
                 "InvalidPasswordException", "UserNotConfirmedException", "LimitExceededException"},
                "Unknown client error occurred",
                "Unknown error occurred"};
    }
    // Reached only by a value outside the enum; the empty rule then yields empty messages.
    return {};
}
} // namespace

QString forError(Action action, const std::exception &error)
{
    const Rule rule = ruleFor(action);
    // For Login, NotAuthorizedException shows Cognito's text, CodeMismatchException is not listed
    // and gives otherCognitoCode, and a std::runtime_error fails the cast and gives otherError.
    if (const auto *cognito = dynamic_cast<const CognitoError *>(&error))
        return rule.ownMessageCodes.contains(cognito->code()) ? cognito->message() : rule.otherCognitoCode;
    return rule.otherError;
}

QString forCurrentException(Action action)
{
    try {
        // Valid only while an exception is being handled; anywhere else a bare throw calls
        // std::terminate.
        throw;
    } catch (const std::exception &e) {
        return forError(action, e);
    } catch (...) {
        return ruleFor(action).otherError;
    }
}

} // namespace AuthMessages
