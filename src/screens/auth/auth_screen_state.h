#pragma once

#include "account_actions.h"

#include <QObject>
#include <QPointer>

// What the four sign-in screen states share: the account actions they call (the live
// services unless a test gives others), and the one request a screen runs at a time:
// while it is busy, another press of its button is ignored.
class AuthScreenState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)

public:
    explicit AuthScreenState(QObject *parent = nullptr) : QObject(parent), m_actions(AccountActions::production()) {}

    void setActions(AccountActions actions) { m_actions = std::move(actions); }
    bool isBusy() const { return m_busy; }

signals:
    void busyChanged();

protected:
    // Held by a request for as long as it runs (also when the screen goes meanwhile).
    class Busy
    {
    public:
        explicit Busy(AuthScreenState *state) : m_state(state) { state->setBusy(true); }
        ~Busy()
        {
            if (m_state)
                m_state->setBusy(false);
        }
        Busy(const Busy &) = delete;
        Busy &operator=(const Busy &) = delete;

    private:
        QPointer<AuthScreenState> m_state;
    };

    const AccountActions &actions() const { return m_actions; }

private:
    void setBusy(bool busy)
    {
        if (m_busy == busy)
            return;
        m_busy = busy;
        emit busyChanged();
    }

    AccountActions m_actions;
    bool m_busy = false;
};
