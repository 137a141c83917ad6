#pragma once

#include "local_deployment.h"

#include <QTemporaryDir>
#include <memory>

class Clock;
class PreferencesStore;
class SecretStore;
class UserService;

// A running korvel-local and the stores a UserService keeps its session in, so that a
// test can make a second service over the same stores (an app restart).
struct IdentityFixture
{
    explicit IdentityFixture(QStringList serverArguments = {});

    bool start();
    std::unique_ptr<UserService> makeService(std::shared_ptr<Clock> clock = {});
    // Signs up and confirms an account through the service itself.
    void createAccount(UserService &service, const QString &email, const QString &password);

    LocalDeployment local;
    QTemporaryDir dir;
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<SecretStore> secrets;
};
