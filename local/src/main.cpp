// korvel-local: Korvel's cloud services on 127.0.0.1, for running and testing the app
// without an AWS account. See local_server.h for what it serves.
#include "local_server.h"
#include "server_options.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <exception>

#include <pthread.h>
#include <sys/stat.h>

int main(int argc, char *argv[])
{
    // SIGTERM and SIGINT are taken with sigwait below: block them before any thread exists
    // so that every thread inherits the mask. A client hanging up must not kill us either.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // The data directory holds keys, verifiers and credentials: nothing in it is for others.
    ::umask(077);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvel-local"));

    QString error;
    const auto options = ServerOptions::parse(QCoreApplication::arguments(), &error);
    if (!options) {
        const bool help = error.startsWith(QLatin1String("Usage:"));
        std::fprintf(help ? stdout : stderr, "%s\n", error.toLocal8Bit().constData());
        return help ? 0 : 2;
    }

    LocalServer server(*options);
    try {
        server.start();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "korvel-local: %s\n", e.what());
        return 1;
    }
    std::printf("korvel-local ready: %s\n", server.deploymentFile().toLocal8Bit().constData());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    return 0;
}
