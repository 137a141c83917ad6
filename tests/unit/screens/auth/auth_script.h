#pragma once

// Scripted account actions for the sign-in screen states: every action answers after a
// turn of the event loop, with a value or with the error of `outcome`.
#include "account_actions.h"
#include "aws/aws_json_client.h"
#include "core/snack_bar.h"

#include <QCoroTimer>
#include <QStringList>
#include <stdexcept>

namespace {

const QString email = QStringLiteral("reader@example.com");

// How a scripted call ends: with a value, or by throwing a Cognito error (code set) or
// another error (code "other").
struct Outcome
{
    QString code; // empty: success
    QString message = QStringLiteral("Cognito says no");
};

void raise(const Outcome &outcome)
{
    if (outcome.code == QLatin1String("other"))
        throw std::runtime_error("socket closed");
    if (!outcome.code.isEmpty())
        throw CognitoError(outcome.code, outcome.message);
}

QCoro::Task<> answerLater()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
}

User userWith(bool confirmed)
{
    User user;
    user.email = email;
    user.confirmed = confirmed;
    return user;
}

// Every action answers after a turn of the event loop, as the identity service does.
struct Script
{
    Outcome outcome;
    bool loginGivesUser = true;
    bool signUpConfirmed = false;
    QStringList calls;
    int reloads = 0;
    bool sessionForThisRunOnly = false; // the credential store refused the session

    AccountActions actions()
    {
        AccountActions a;
        a.login = [this](QString e, QString p) -> QCoro::Task<std::optional<User>> {
            calls.append("login " + e + " " + p);
            co_await answerLater();
            raise(outcome);
            co_return loginGivesUser ? std::optional<User>(userWith(true)) : std::nullopt;
        };
        a.signUp = [this](QString e, QString, QString u) -> QCoro::Task<User> {
            calls.append("signUp " + e + " " + u);
            co_await answerLater();
            raise(outcome);
            co_return userWith(signUpConfirmed);
        };
        a.confirmAccount = [this](QString e, QString c) -> QCoro::Task<bool> {
            calls.append("confirm " + e + " [" + c + "]");
            co_await answerLater();
            raise(outcome);
            co_return true;
        };
        a.resendConfirmationCode = [this](QString e) -> QCoro::Task<> {
            calls.append("resend " + e);
            co_await answerLater();
            raise(outcome);
        };
        a.initiateForgotPassword = [this](QString e) -> QCoro::Task<> {
            calls.append("forgot " + e);
            co_await answerLater();
            raise(outcome);
        };
        a.completeForgotPassword = [this](QString e, QString c, QString) -> QCoro::Task<> {
            calls.append("reset " + e + " " + c);
            co_await answerLater();
            raise(outcome);
        };
        a.reloadLibrary = [this] { ++reloads; };
        a.sessionLastsForThisRunOnly = [this] { return sessionForThisRunOnly; };
        return a;
    }
};

// The message shown since `before`, or empty when none was.
QString messageSince(int before)
{
    return SnackBar::instance().count() > before ? SnackBar::instance().text() : QString();
}

} // namespace
