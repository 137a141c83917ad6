#pragma once

#include <QString>

#include <memory>
#include <vector>

class CredentialsRegistry;
class HttpRouter;
class IdentityPoolApi;
class ObjectStore;
class Store;
class TokenService;
class UserDirectory;
struct DeploymentConfig;

// What every part of the local deployment can reach. Everything here is thread-safe and
// lives as long as the server.
struct LocalContext
{
    QString dataDir;
    Store &store;
    const DeploymentConfig &config;
    UserDirectory &users;             // accounts and attributes (custom:storage_used_bytes)
    TokenService &tokens;             // verify(token, TokenUse::Access|Id) for API requests
    CredentialsRegistry &credentials; // secret + owner of an access key id, for SigV4
    IdentityPoolApi &identities;
    HttpRouter &mainRoutes;   // 127.0.0.1:mainPort (POST / is the AWS JSON dispatch)
    HttpRouter &bucketRoutes; // 127.0.0.1:bucketPort
    int mainPort = 0;
    int bucketPort = 0;
    ObjectStore *objects = nullptr; // the bucket's objects (object_store.h); never null once installed
};

// The account and password --seed-demo made (or made on an earlier start).
struct DemoAccount
{
    QString email;
    QString password;
    QString sub;
    bool createdNow = false;
};

// One service of the local deployment beyond the accounts (bucket, GraphQL API, Pinpoint,
// Notion, demo library). Modules are listed in local_modules.cpp.
class LocalModule
{
public:
    virtual ~LocalModule() = default;
    // Creates its tables (store.ensureSchema) and registers its routes; runs once, after the
    // listeners are bound and before they accept requests.
    virtual void install(LocalContext &context) = 0;
    // Runs on every start with --seed-demo, once the demo account exists; must be
    // idempotent (the data directory may already hold what it would add).
    virtual void seedDemo(LocalContext &context, const DemoAccount &account)
    {
        (void)context;
        (void)account;
    }
};

std::vector<std::unique_ptr<LocalModule>> createLocalModules();
