#pragma once

#include "account_actions.h"

#include <QObject>

// What the four sign-in screen states share: the account actions they call (the live
// services unless a test gives others).
class AuthScreenState : public QObject
{
    Q_OBJECT

public:
    explicit AuthScreenState(QObject *parent = nullptr) : QObject(parent), m_actions(AccountActions::live()) {}

    void setActions(AccountActions actions) { m_actions = std::move(actions); }

protected:
    const AccountActions &actions() const { return m_actions; }

private:
    AccountActions m_actions;
};
