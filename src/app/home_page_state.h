#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class AuthenticatedProvider;
class SettingsProvider;

// The sign-in gate's state: it reports the "home" screen view each time the gate is
// built in its signed-out form, that is when the gate turns to signed out and again
// whenever the settings change (the root is rebuilt) while it stays signed out.
class HomePageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit HomePageState(QObject *parent = nullptr);
    HomePageState(AuthenticatedProvider *auth, SettingsProvider *settings, QObject *parent = nullptr);

    int homeViewsSent() const { return m_sent; }

private:
    void signedOutBuilt();

    QPointer<AuthenticatedProvider> m_auth;
    int m_lastState = -1;
    int m_sent = 0;
};
