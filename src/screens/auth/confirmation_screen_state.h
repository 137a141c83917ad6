#pragma once

#include "auth_screen_state.h"

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

// The confirmation code form of a new account: submits the code (without surrounding
// white space; no validation) or asks for a new one.
class ConfirmationScreenState : public AuthScreenState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email MEMBER m_email NOTIFY fieldsChanged)
    Q_PROPERTY(QString confirmationCode MEMBER m_code NOTIFY fieldsChanged)

public:
    explicit ConfirmationScreenState(QObject *parent = nullptr); // sends the "confirmation" screen view

    Q_INVOKABLE void submit();
    Q_INVOKABLE void resend();
    QCoro::Task<> confirm(QString email, QString code);
    QCoro::Task<> resendCode(QString email);

signals:
    void fieldsChanged();
    // Confirmed: the view goes back to the gate and opens the login screen for the address.
    void confirmed(const QString &email);

private:
    QString m_email, m_code;
};
