#pragma once

#include "auth_screen_state.h"

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

// The two-phase password reset: first the address (a code is mailed), then the code and
// the new password. The phase goes from request to reset once and never back.
class ForgotPasswordScreenState : public AuthScreenState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email MEMBER m_email NOTIFY fieldsChanged)
    Q_PROPERTY(QString confirmationCode MEMBER m_code NOTIFY fieldsChanged)
    Q_PROPERTY(QString newPassword MEMBER m_newPassword NOTIFY fieldsChanged)
    Q_PROPERTY(bool codeSent READ codeSent NOTIFY codeSentChanged)
    Q_PROPERTY(QString resetText READ resetText NOTIFY codeSentChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY errorsChanged)
    Q_PROPERTY(QString codeError READ codeError NOTIFY errorsChanged)
    Q_PROPERTY(QString newPasswordError READ newPasswordError NOTIFY errorsChanged)

public:
    explicit ForgotPasswordScreenState(QObject *parent = nullptr); // sends the "forgot_password" screen view

    bool codeSent() const { return m_codeSent; }
    QString resetText() const;
    QString emailError() const { return m_emailError; }
    QString codeError() const { return m_codeError; }
    QString newPasswordError() const { return m_newPasswordError; }

    Q_INVOKABLE void submitRequest();
    Q_INVOKABLE void submitReset();
    QCoro::Task<> requestCode(QString email);
    QCoro::Task<> resetPassword(QString email, QString code, QString newPassword);

signals:
    void fieldsChanged();
    void errorsChanged();
    void codeSentChanged();
    // The new password is set: the view closes the screen (back to the login screen).
    void passwordReset();

private:
    QString m_email, m_code, m_newPassword;
    QString m_emailError, m_codeError, m_newPasswordError;
    bool m_codeSent = false;
};
