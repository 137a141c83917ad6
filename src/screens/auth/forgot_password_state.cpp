/*
 * Runs a password reset in two requests, each checked first and then started without waiting.
 * submitRequest() asks for a code and, on success, sets m_codeSent, which tells the view that the
 * second phase has begun. submitReset() sends the code with the new password and ends in
 * passwordReset(). Both coroutines hold the shared busy flag, copy what they need before the wait,
 * and drop the outcome if the screen has gone.
 */
#include "forgot_password_state.h"

#include "auth_messages.h"
#include "auth_validators.h"
#include "core/fire_and_forget.h"
#include "core/snack_bar.h"
#include "service/analytics_service.h"

#include <QPointer>

ForgotPasswordScreenState::ForgotPasswordScreenState(QObject *parent) : AuthScreenState(parent)
{
    fireAndForget(AnalyticsService::sendForgotPasswordScreenView());
}

QString ForgotPasswordScreenState::resetText() const
{
    // Read from m_email at each call, but announced only by codeSentChanged: a binding follows the
    // change of phase, not each edit of the address.
    return QStringLiteral("We have sent an email to ") + m_email +
           QStringLiteral(".\nPlease copy the email confirmation code and provide your new password below.\n\n"
                          "Tip: Make sure to check your Spam folder as well.");
}

void ForgotPasswordScreenState::submitRequest()
{
    if (isBusy())
        return;
    // Stored and announced even when empty, so a message left by an earlier attempt goes away.
    m_emailError = AuthValidators::email(m_email);
    emit errorsChanged();
    if (!m_emailError.isEmpty())
        return;
    // Sent before the answer is known, so a request that fails can report both this event and the
    // failure.
    fireAndForget(AnalyticsService::sendForgotPasswordInitiatedEvent());
    fireAndForget(requestCode(m_email), "password reset request");
}

void ForgotPasswordScreenState::submitReset()
{
    if (isBusy())
        return;
    m_codeError = AuthValidators::resetCode(m_code);
    // Both fields are checked before deciding, so two empty fields show two messages at once.
    m_newPasswordError = AuthValidators::password(m_newPassword);
    emit errorsChanged();
    if (!m_codeError.isEmpty() || !m_newPasswordError.isEmpty())
        return;
    fireAndForget(resetPassword(m_email, m_code, m_newPassword), "password reset");
}

QCoro::Task<> ForgotPasswordScreenState::requestCode(QString email)
{
    const Busy busy(this);
    QPointer<ForgotPasswordScreenState> self(this);
    const AccountActions actions = this->actions();
    bool sent = false;
    try {
        co_await actions.initiateForgotPassword(email);
        sent = true;
    } catch (...) {
        sent = false;
    }
    if (!self)
        co_return;
    if (!sent) {
        // A plain std::exception is no CognitoError and selects the fallback; this action's two
        // fallbacks are equal, so the kind of error caught makes no difference to the text.
        const QString message = AuthMessages::forError(AuthMessages::Action::ResetRequest, std::exception());
        SnackBar::instance().show(message);
        fireAndForget(AnalyticsService::sendForgotPasswordFailedEvent(message));
        co_return;
    }
    // Asking for another code later leaves the phase as it is and emits nothing.
    if (!m_codeSent) {
        m_codeSent = true;
        emit codeSentChanged();
    }
}

QCoro::Task<> ForgotPasswordScreenState::resetPassword(QString email, QString code, QString newPassword)
{
    const Busy busy(this);
    QPointer<ForgotPasswordScreenState> self(this);
    const AccountActions actions = this->actions();
    QString message;
    bool done = false;
    try {
        co_await actions.completeForgotPassword(email, code, newPassword);
        done = true;
    } catch (...) {
        message = AuthMessages::forCurrentException(AuthMessages::Action::ResetComplete);
    }
    if (!self)
        co_return;
    if (!done) {
        fireAndForget(AnalyticsService::sendForgotPasswordFailedEvent(message));
        SnackBar::instance().show(message);
        co_return;
    }
    fireAndForget(AnalyticsService::sendForgotPasswordSuccessEvent());
    SnackBar::instance().show(QStringLiteral("Successfully reset password. Please login to continue."));
    emit self->passwordReset();
}
