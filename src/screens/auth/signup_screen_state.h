#pragma once

#include "auth_screen_state.h"

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

// The sign-up form: validates, signs up, and tells the view whether the new account
// still needs its e-mail confirmation.
class SignUpScreenState : public AuthScreenState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString username MEMBER m_username NOTIFY fieldsChanged)
    Q_PROPERTY(QString email MEMBER m_email NOTIFY fieldsChanged)
    Q_PROPERTY(QString password MEMBER m_password NOTIFY fieldsChanged)
    Q_PROPERTY(QString usernameError READ usernameError NOTIFY errorsChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY errorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY errorsChanged)

public:
    explicit SignUpScreenState(QObject *parent = nullptr); // sends the "sign_up" screen view

    QString usernameError() const { return m_usernameError; }
    QString emailError() const { return m_emailError; }
    QString passwordError() const { return m_passwordError; }

    Q_INVOKABLE void submit();
    QCoro::Task<> signUp(QString email, QString password, QString username);

signals:
    void fieldsChanged();
    void errorsChanged();
    // The view closes the sign-up screen and, for an unconfirmed account, opens the
    // confirmation screen for the address.
    void signedUp(bool confirmed, const QString &email);

private:
    QString m_username, m_email, m_password;
    QString m_usernameError, m_emailError, m_passwordError;
};
