/*
 * Signs the user in and decides what follows. submit() checks the fields and starts login(), which
 * waits for the answer and ends as signed in, account not confirmed, or failed with a message. The
 * library reload comes before the test for a vanished screen, while events, messages and signals
 * come after it. A demo account, read once in the constructor, can fill the form but goes through
 * the same submit().
 */
#include "login_screen_state.h"

#include "auth_messages.h"
#include "auth_validators.h"
#include "aws/aws_json_client.h"
#include "core/deployment_settings.h"
#include "core/fire_and_forget.h"
#include "core/snack_bar.h"
#include "service/analytics_service.h"

#include <QPointer>

LoginScreenState::LoginScreenState(QObject *parent) : AuthScreenState(parent)
{
    fireAndForget(AnalyticsService::sendLoginScreenView());
    try {
        if (const auto demo = DemoAccount::of(DeploymentSettings::current())) {
            // Set only here, because demoAccountOffered is declared CONSTANT and QML will not read
            // it again. Without a demo account the address stays empty, which is what makes that
            // property false.
            m_demoEmail = demo->email;
            m_demoPassword = demo->password;
        }
    } catch (const DeploymentError &) {
        // No deployment: nothing to offer (signing in will say what is missing).
    }
}

void LoginScreenState::useDemoAccount()
{
    if (!demoAccountOffered())
        return;
    m_email = m_demoEmail;
    m_password = m_demoPassword;
    // Errors about the text typed before do not apply to the new values.
    m_emailError.clear();
    m_passwordError.clear();
    emit fieldsChanged();
    emit errorsChanged();
}

void LoginScreenState::submit()
{
    if (isBusy())
        return;
    m_emailError = AuthValidators::email(m_email);
    m_passwordError = AuthValidators::password(m_password);
    emit errorsChanged();
    if (!m_emailError.isEmpty() || !m_passwordError.isEmpty())
        return;
    fireAndForget(login(m_email, m_password), "login");
}

QString LoginScreenState::sessionForThisRunMessage()
{
    return QStringLiteral("The system keyring did not keep your sign-in, so you stay signed in until you quit. "
                          "Korvel will ask the keyring again next time.");
}

QCoro::Task<> LoginScreenState::login(QString email, QString password)
{
    const Busy busy(this);
    QPointer<LoginScreenState> self(this);
    const AccountActions actions = this->actions();
    std::optional<User> user;
    QString message;
    std::optional<QString> unconfirmed;
    try {
        user = co_await actions.login(email, password);
        // The task can finish with neither an exception nor a user; that counts as a failure and
        // needs its own text.
        if (!user)
            message = QStringLiteral("Could not login user");
    } catch (const CognitoError &e) {
        // Kept apart from message because this case gets a snack bar with an action that leads on
        // to the confirmation screen.
        if (e.code() == QLatin1String("UserNotConfirmedException"))
            unconfirmed = e.message();
        else
            message = AuthMessages::forError(AuthMessages::Action::Login, e);
    } catch (...) {
        message = AuthMessages::forCurrentException(AuthMessages::Action::Login);
    }
    if (user) {
        // The library of whoever signed in before must not stay on screen.
        if (actions.reloadLibrary)
            actions.reloadLibrary();
        // Tested only after the reload: the user is signed in even if the screen closed during the
        // wait, so the library must change either way.
        if (!self)
            co_return;
        fireAndForget(AnalyticsService::sendLoginSuccessEvent());
        // A test may leave this function unset, and calling an empty std::function throws.
        if (actions.sessionLastsForThisRunOnly && actions.sessionLastsForThisRunOnly())
            SnackBar::instance().show(sessionForThisRunMessage(), sessionForThisRunMessageMs);
        emit self->loggedIn();
        co_return;
    }
    if (!self)
        co_return;
    fireAndForget(AnalyticsService::sendLoginFailureEvent());
    if (unconfirmed) {
        // The action may be chosen after this coroutine has ended and the screen has gone, so it
        // captures a QPointer and a copy of the address.
        SnackBar::instance().show(*unconfirmed, unconfirmedMessageMs, [self, email] {
            if (self)
                emit self->confirmationRequested(email);
        });
        co_return;
    }
    SnackBar::instance().show(message);
}
