#pragma once

#include "local_module.h"

#include <optional>

class UserPoolApi;
class UserDirectory;

// --seed-demo EMAIL: a confirmed account with a generated password, made once. The
// credentials go to the console and to DIR/demo-account.json (0600); later starts with the
// same directory find that file and the account and change nothing. None when an account
// for EMAIL existed that seeding did not make (it is left alone).
std::optional<DemoAccount> seedDemoAccount(const QString &dataDir, const QString &email,
                                           UserPoolApi &userPool, const UserDirectory &users);
