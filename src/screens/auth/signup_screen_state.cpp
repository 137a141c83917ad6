/*
 * Runs one sign-up attempt at a time from the form's fields. submit() validates and, when nothing
 * is wrong, starts the signUp() coroutine, which holds a Busy for its whole length so that
 * isBusy() can turn a second submit() away. The outcome leaves by the signedUp signal on success
 * or by the message bar on failure.
 */
#include "signup_screen_state.h"

#include "auth_messages.h"
#include "auth_validators.h"
#include "core/fire_and_forget.h"
#include "core/snack_bar.h"
#include "service/analytics_service.h"

#include <QPointer>

SignUpScreenState::SignUpScreenState(QObject *parent) : AuthScreenState(parent)
{
    fireAndForget(AnalyticsService::sendSignupScreenView());
}

void SignUpScreenState::submit()
{
    if (isBusy())
        return;
    // All three checks run before the return, so errorsChanged publishes every field's result
    // together; an empty string means the field passed.
    m_usernameError = AuthValidators::username(m_username);
    m_emailError = AuthValidators::email(m_email);
    m_passwordError = AuthValidators::password(m_password);
    emit errorsChanged();
    if (!m_usernameError.isEmpty() || !m_emailError.isEmpty() || !m_passwordError.isEmpty())
        return;
    fireAndForget(signUp(m_email, m_password, m_username), "sign-up");
}

QCoro::Task<> SignUpScreenState::signUp(QString email, QString password, QString username)
{
    const Busy busy(this);
    QPointer<SignUpScreenState> self(this);
    const AccountActions actions = this->actions();
    std::optional<User> user;
    QString message;
    try {
        user = co_await actions.signUp(email, password, username);
    } catch (...) {
        // The message is made inside the handler, where the current exception still exists, but is
        // shown only after the check that this object survived the wait.
        message = AuthMessages::forCurrentException(AuthMessages::Action::SignUp);
    }
    if (!self)
        co_return;
    if (user) {
        fireAndForget(AnalyticsService::sendSignupSuccessEvent());
        emit self->signedUp(user->confirmed, email);
        co_return;
    }
    SnackBar::instance().show(message);
    fireAndForget(AnalyticsService::sendSignupFailureEvent());
}
