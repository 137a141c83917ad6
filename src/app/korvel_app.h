#pragma once

#include <QObject>
#include <QPointer>

class AuthenticatedProvider;

// The application root: owns, for the whole run, the observable objects every screen
// finds (settings are made by start-up; the others on first use).
class KorvelApp : public QObject
{
    Q_OBJECT

public:
    static KorvelApp &instance();

    AuthenticatedProvider *authenticatedProvider();

private:
    KorvelApp() = default;

    QPointer<AuthenticatedProvider> m_authenticatedProvider;
};
