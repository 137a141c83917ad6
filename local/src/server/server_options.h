#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// korvel-local [--data DIR] [--port N] [--seed-demo EMAIL] [--token-lifetime SECONDS]
//              [--credentials-lifetime SECONDS]
struct ServerOptions
{
    QString dataDir;       // default: GenericDataLocation + "/korvel-local"
    int port = 0;          // main listener; the bucket listens on port + 1; 0 = free ports
    QString seedDemoEmail; // empty: no demo account
    qint64 tokenLifetime = 3600;
    qint64 credentialsLifetime = 3600; // of the identity pool's temporary AWS credentials

    // Parses the arguments (program name first). On a usage error gives none and sets error.
    static std::optional<ServerOptions> parse(const QStringList &arguments, QString *error);
};
