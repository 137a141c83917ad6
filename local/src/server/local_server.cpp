/*
 * Brings the local deployment up and takes it down. start() locks the data directory, builds the
 * services on one Store, binds two HTTP servers, registers the routes, seeds the demo account if
 * asked, and only then lets the listener threads accept requests. Modules reach the services
 * through LocalContext, whose references point into objects owned by LocalServer. The deployment
 * file is written last, when both servers are already running.
 */
#include "local_server.h"

#include "atomic_file.h"
#include "credentials_registry.h"
#include "demo_account.h"
#include "deployment_config.h"
#include "http_router.h"
#include "identity_pool_api.h"
#include "jwt_signer.h"
#include "local_module.h"
#include "mail_outbox.h"
#include "object_store.h"
#include "store.h"
#include "token_service.h"
#include "user_directory.h"
#include "user_pool_api.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLockFile>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace {

constexpr const char *kLoopback = "127.0.0.1";

// A port p (> 0) with p + 1 free too, both on 127.0.0.1, or 0.
int freePortPair()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        int first = ::socket(AF_INET, SOCK_STREAM, 0);
        int second = ::socket(AF_INET, SOCK_STREAM, 0);
        // Value-initialised, so sin_port is 0: the first bind lets the kernel choose a port, and
        // getsockname reads back which one it was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        int port = 0;
        if (first >= 0 && second >= 0 &&
            ::bind(first, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
            ::getsockname(first, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
            const int candidate = ntohs(address.sin_port);
            address.sin_port = htons(uint16_t(candidate + 1));
            // Port 65535 has no neighbour: 65536 wraps to 0 as uint16_t, and binding port 0 would
            // succeed on some unrelated port.
            if (candidate < 65535 &&
                ::bind(second, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0)
                port = candidate;
        }
        // Both sockets are closed before the port is returned, or the servers could not bind it.
        // Another process may take it in between; bindListeners then asks for a new pair.
        if (first >= 0)
            ::close(first);
        if (second >= 0)
            ::close(second);
        if (port > 0)
            return port;
    }
    return 0;
}

std::unique_ptr<httplib::Server> newServer(size_t threads, size_t payloadLimit)
{
    auto server = std::make_unique<httplib::Server>();
    // httplib calls this when it begins to listen and takes ownership of the pool.
    server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server->set_payload_max_length(payloadLimit);
    server->set_read_timeout(30);
    server->set_write_timeout(30);
    // An idle keep-alive connection holds a worker until it times out, and stop() waits for
    // it: keep the wait short, and let busy clients reuse a connection many times.
    server->set_keep_alive_timeout(2);
    server->set_keep_alive_max_count(100);
    return server;
}

} // namespace

LocalServer::LocalServer(ServerOptions options) : m_options(std::move(options)) {}

LocalServer::~LocalServer()
{
    // Needed even after a start() that threw: destroying a joinable std::thread ends the process,
    // and the threads use the servers held by this object.
    stop();
}

QString LocalServer::deploymentFile() const
{
    return QDir(m_options.dataDir).filePath(QStringLiteral("deployment.json"));
}

void LocalServer::start()
{
    // Comes first because the lock file, the database and the key file are all placed in this
    // directory.
    AtomicFile::ensurePrivateDirectory(m_options.dataDir);
    const QDir dir(m_options.dataDir);
    // One server per data directory; a lock left by a killed server is taken over.
    m_lock = std::make_unique<QLockFile>(dir.filePath(QStringLiteral("korvel-local.lock")));
    // A timeout of 0 makes a second server fail at once instead of waiting. The lock is held
    // before the database is opened, so two servers do not get as far as sharing it.
    if (!m_lock->tryLock(0))
        throw std::runtime_error("another korvel-local is using " + m_options.dataDir.toStdString());
    const QString database = dir.filePath(QStringLiteral("korvel-local.sqlite"));
    m_store = std::make_unique<Store>(database);
    QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner);
    // From here on each object is given ones built above it. The header declares the members in
    // the same order, so destruction runs in reverse and dependents go before what they use; keep
    // the two in step.
    m_config = std::make_unique<DeploymentConfig>(DeploymentConfig::loadOrCreate(*m_store));
    m_signer = JwtSigner::loadOrCreate(dir.filePath(QStringLiteral("token-signing-key.pem")));
    m_users = std::make_unique<UserDirectory>(*m_store);
    m_tokens =
        std::make_unique<TokenService>(*m_store, *m_users, *m_signer, *m_config, m_options.tokenLifetime);
    m_credentials = std::make_unique<CredentialsRegistry>(*m_store, m_options.credentialsLifetime);
    m_objects = std::make_unique<ObjectStore>(*m_store, m_options.dataDir);
    m_mail = std::make_unique<MailOutbox>(dir.filePath(QStringLiteral("outbox.jsonl")));
    m_userPool = std::make_unique<UserPoolApi>(*m_config, *m_users, *m_tokens, *m_mail);
    m_identityPool = std::make_unique<IdentityPoolApi>(*m_store, *m_config, *m_tokens, *m_credentials);

    // Has to precede the routers, which wrap the bound servers, and the context, which copies the
    // port numbers.
    bindListeners();
    m_mainRoutes = std::make_unique<HttpRouter>(*m_mainServer, QStringLiteral("main"));
    m_bucketRoutes = std::make_unique<HttpRouter>(*m_bucketServer, QStringLiteral("bucket"));
    m_context = std::make_unique<LocalContext>(
        LocalContext{m_options.dataDir, *m_store, *m_config, *m_users, *m_tokens, *m_credentials,
                     *m_identityPool, *m_mainRoutes, *m_bucketRoutes, m_mainPort, m_bucketPort,
                     m_objects.get()});
    installRoutes();

    // Seeding needs the modules that installRoutes created, and runs before listening so that the
    // first request already finds the demo data.
    if (!m_options.seedDemoEmail.isEmpty()) {
        if (const auto demo =
                seedDemoAccount(m_options.dataDir, m_options.seedDemoEmail, *m_userPool, *m_users)) {
            for (const auto &module : m_modules)
                module->seedDemo(*m_context, *demo);
        }
    }

    startListening();
    const QJsonObject deployment = m_config->deploymentJson(m_mainPort, m_bucketPort);
    AtomicFile::write(deploymentFile(), QJsonDocument(deployment).toJson(), true);
}

void LocalServer::bindListeners()
{
    const bool fixed = m_options.port != 0;
    // A port given by the user gets one attempt, since retrying the same number would not help;
    // otherwise each round tries a fresh pair. With port 8000 the listeners take 8000 and 8001.
    for (int attempt = 0; attempt < (fixed ? 1 : 20); ++attempt) {
        const int port = fixed ? m_options.port : freePortPair();
        if (port == 0)
            break;
        // A failed bind leaves its socket in the discarded server: bounded by the attempts.
        auto main = newServer(16, HttpRouter::kDefaultPayloadLimit);
        auto bucket = newServer(8, HttpRouter::kDefaultPayloadLimit);
        if (main->bind_to_port(kLoopback, port) && bucket->bind_to_port(kLoopback, port + 1)) {
            // The members are set only once both binds have succeeded, so they never hold half a
            // pair.
            m_mainServer = std::move(main);
            m_bucketServer = std::move(bucket);
            m_mainPort = port;
            m_bucketPort = port + 1;
            return;
        }
    }
    throw std::runtime_error(fixed ? "cannot listen on 127.0.0.1:" + std::to_string(m_options.port) +
                                         " and " + std::to_string(m_options.port + 1)
                                   : std::string("cannot find two free ports on 127.0.0.1"));
}

void LocalServer::installRoutes()
{
    m_userPool->install(*m_mainRoutes);
    m_identityPool->install(*m_mainRoutes);
    m_modules = createLocalModules();
    for (const auto &module : m_modules)
        module->install(*m_context);
}

void LocalServer::startListening()
{
    // Each lambda copies a raw pointer, so the servers must outlive these threads; stop() joins
    // them before the servers are destroyed.
    for (httplib::Server *server : {m_mainServer.get(), m_bucketServer.get()})
        m_listeners.emplace_back([server] { server->listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // listen_after_bind blocks in its own thread and reports nothing back, so readiness is polled
    // until both servers run or ten seconds have passed.
    while (!(m_mainServer->is_running() && m_bucketServer->is_running())) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the listeners did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void LocalServer::stop()
{
    for (httplib::Server *server : {m_mainServer.get(), m_bucketServer.get()}) {
        if (server)
            server->stop();
    }
    // Stopping a server makes its listen_after_bind return, which lets the join finish. Both
    // servers are told to stop before the first join, so they wind down side by side.
    for (std::thread &listener : m_listeners)
        listener.join();
    // Emptied so that a second stop(), such as the destructor's after an explicit call, does not
    // join a finished thread again, which would throw.
    m_listeners.clear();
}
