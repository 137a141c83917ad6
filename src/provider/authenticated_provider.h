#pragma once

#include "models/user.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>

class UserService;

// The observable sign-in state the sign-in gate shows: undecided until the first check
// has answered, then signed in or signed out.
class AuthenticatedProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY changed)

public:
    enum class State { Undecided, SignedIn, SignedOut };
    Q_ENUM(State)

    // Starts the first check without waiting for it.
    explicit AuthenticatedProvider(UserService &userService, QObject *parent = nullptr);

    State state() const { return m_state; }

    // Signs in; the state follows the outcome. An error is passed on and then the state
    // stays as it was and nobody is notified.
    QCoro::Task<std::optional<User>> login(QString email, QString password);
    // Signs out, then the state becomes signed out.
    QCoro::Task<> logout();

signals:
    void changed();

private:
    void setState(State state);

    UserService &m_userService;
    State m_state = State::Undecided;
};
