#pragma once

#include "server_options.h"

#include <QString>

#include <memory>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}
class QLockFile;
class CredentialsRegistry;
class HttpRouter;
class IdentityPoolApi;
class JwtSigner;
class LocalModule;
class MailOutbox;
class ObjectStore;
class Store;
class TokenService;
class UserDirectory;
class UserPoolApi;
struct DeploymentConfig;
struct LocalContext;

// The whole local deployment: state in the data directory, two listeners on 127.0.0.1
// (main, bucket = main + 1), the account services, and the modules of local_modules.cpp.
class LocalServer
{
public:
    explicit LocalServer(ServerOptions options);
    ~LocalServer();

    // Opens the data directory, binds, seeds, starts listening and writes deployment.json.
    // Throws std::exception with a readable message.
    void start();
    void stop();

    QString deploymentFile() const;
    int mainPort() const { return m_mainPort; }
    int bucketPort() const { return m_bucketPort; }

private:
    void bindListeners();
    void installRoutes();
    void startListening();

    ServerOptions m_options;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<DeploymentConfig> m_config;
    std::unique_ptr<JwtSigner> m_signer;
    std::unique_ptr<UserDirectory> m_users;
    std::unique_ptr<TokenService> m_tokens;
    std::unique_ptr<CredentialsRegistry> m_credentials;
    std::unique_ptr<ObjectStore> m_objects;
    std::unique_ptr<MailOutbox> m_mail;
    std::unique_ptr<UserPoolApi> m_userPool;
    std::unique_ptr<IdentityPoolApi> m_identityPool;
    std::unique_ptr<httplib::Server> m_mainServer;
    std::unique_ptr<httplib::Server> m_bucketServer;
    std::unique_ptr<HttpRouter> m_mainRoutes;
    std::unique_ptr<HttpRouter> m_bucketRoutes;
    std::unique_ptr<LocalContext> m_context;
    std::vector<std::unique_ptr<LocalModule>> m_modules;
    std::vector<std::thread> m_listeners;
    int m_mainPort = 0;
    int m_bucketPort = 0;
};
