/*
 * Runs the two requests of the confirmation form as coroutines started without waiting. submit()
 * and resend() share the busy flag, so neither starts while a request of either kind runs. The
 * coroutine works on its own copies of the fields, turns a failure into a message, and tests self
 * after the wait, because the screen may be gone by then.
 */
#include "confirmation_screen_state.h"

#include "auth_messages.h"
#include "core/fire_and_forget.h"
#include "core/snack_bar.h"
#include "service/analytics_service.h"

#include <QPointer>

ConfirmationScreenState::ConfirmationScreenState(QObject *parent) : AuthScreenState(parent)
{
    fireAndForget(AnalyticsService::sendConfirmationScreenView());
}

void ConfirmationScreenState::submit()
{
    if (isBusy())
        return;
    fireAndForget(confirm(m_email, m_code.trimmed()), "account confirmation");
}

void ConfirmationScreenState::resend()
{
    if (isBusy())
        return;
    fireAndForget(resendCode(m_email), "confirmation code resend");
}

QCoro::Task<> ConfirmationScreenState::confirm(QString email, QString code)
{
    // Lives in the coroutine's frame, so the flag is cleared on every way out, the early return
    // included.
    const Busy busy(this);
    QPointer<ConfirmationScreenState> self(this);
    // Copied into the frame because the screen, and its member with it, may be destroyed during
    // the wait.
    const AccountActions actions = this->actions();
    bool confirmed = false;
    QString message;
    try {
        confirmed = co_await actions.confirmAccount(email, code);
        message = QStringLiteral("Account successfully confirmed! Please login.");
    } catch (...) {
        confirmed = false;
        message = AuthMessages::forCurrentException(AuthMessages::Action::Confirm);
    }
    if (!self)
        co_return;
    SnackBar::instance().show(message);
    if (confirmed) {
        fireAndForget(AnalyticsService::sendEmailConfirmationSuccessEvent());
        // Passes the address that was sent, not m_email, which may have been edited meanwhile.
        emit self->confirmed(email);
    } else {
        fireAndForget(AnalyticsService::sendEmailConfirmationFailureEvent(message));
    }
}

QCoro::Task<> ConfirmationScreenState::resendCode(QString email)
{
    const Busy busy(this);
    QPointer<ConfirmationScreenState> self(this);
    const AccountActions actions = this->actions();
    QString message;
    try {
        co_await actions.resendConfirmationCode(email);
        message = QStringLiteral("Confirmation code sent to ") + email + QStringLiteral("!");
    } catch (...) {
        message = AuthMessages::forCurrentException(AuthMessages::Action::Resend);
    }
    if (self)
        SnackBar::instance().show(message);
}
