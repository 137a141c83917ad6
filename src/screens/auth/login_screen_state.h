#pragma once

#include "auth_screen_state.h"

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

// The login form: validates, signs in through AuthenticatedProvider, and tells the view
// where to go. Results that arrive after the screen is gone are dropped.
class LoginScreenState : public AuthScreenState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email MEMBER m_email NOTIFY fieldsChanged)
    Q_PROPERTY(QString password MEMBER m_password NOTIFY fieldsChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY errorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY errorsChanged)
    // The local deployment's demo account can fill the form ("Use demo account").
    Q_PROPERTY(bool demoAccountOffered READ demoAccountOffered CONSTANT)

public:
    static constexpr int unconfirmedMessageMs = 15000;
    static constexpr int sessionForThisRunMessageMs = 10000;
    static QString sessionForThisRunMessage();

    explicit LoginScreenState(QObject *parent = nullptr); // sends the "login" screen view

    QString emailError() const { return m_emailError; }
    QString passwordError() const { return m_passwordError; }

    bool demoAccountOffered() const { return !m_demoEmail.isEmpty(); }
    // Fills both fields with the demo account; the user still presses "Login".
    Q_INVOKABLE void useDemoAccount();

    // Validates the form, then signs in; nothing is sent while a field is invalid.
    Q_INVOKABLE void submit();
    QCoro::Task<> login(QString email, QString password);

signals:
    void fieldsChanged();
    void errorsChanged();
    // Signed in: the view closes the login screen (the gate shows the frame).
    void loggedIn();
    // "OK" on the unconfirmed-account message: replace this screen by the confirmation
    // screen for the address.
    void confirmationRequested(const QString &email);

private:
    QString m_email, m_password, m_emailError, m_passwordError;
    QString m_demoEmail, m_demoPassword;
};
