/*
 * Turns the command line into a ServerOptions or, on a problem, into a text for the user. The
 * checks run in order and the first failure ends the parse, with error set before nullopt is
 * returned. The numeric defaults are declared as strings on the options, so they pass through the
 * same conversion and range checks as typed values.
 */
#include "server_options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

std::optional<ServerOptions> ServerOptions::parse(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local stand-in for Korvel's cloud services, on 127.0.0.1 only."));
    parser.addHelpOption();
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Directory for all state."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Main port; the bucket uses port+1; 0 = free ports."),
                                  QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption seed(QStringLiteral("seed-demo"),
                                  QStringLiteral("Create a confirmed demo account once."),
                                  QStringLiteral("EMAIL"));
    const QCommandLineOption lifetime(QStringLiteral("token-lifetime"),
                                      QStringLiteral("Lifetime of ID and access tokens."),
                                      QStringLiteral("SECONDS"), QStringLiteral("3600"));
    const QCommandLineOption credentialsLifetime(
        QStringLiteral("credentials-lifetime"),
        QStringLiteral("Lifetime of the identity pool's temporary AWS credentials."), QStringLiteral("SECONDS"),
        QStringLiteral("3600"));
    parser.addOptions({data, port, seed, lifetime, credentialsLifetime});
    // Unlike process(), parse() neither prints nor exits, which leaves both to the caller.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    // Help leaves by the same way as a usage error: its text goes into error and no options are
    // returned.
    if (parser.isSet(QStringLiteral("help"))) {
        *error = parser.helpText();
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first());
        return std::nullopt;
    }

    ServerOptions options;
    options.dataDir = parser.isSet(data)
                          ? parser.value(data)
                          : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                QStringLiteral("/korvel-local");
    // A relative path is fixed against the current directory now: "state" given in /srv becomes
    // /srv/state.
    options.dataDir = QDir(options.dataDir).absolutePath();
    bool ok = false;
    options.port = parser.value(port).toInt(&ok);
    // The top is 65534 because the bucket needs port + 1. Text that is no number, or overflows an
    // int, clears ok.
    if (!ok || options.port < 0 || options.port > 65534) {
        *error = QStringLiteral("--port must be a number from 0 to 65534");
        return std::nullopt;
    }
    // On a failed conversion the value is 0 and ok is false, so either half of the test refuses
    // it.
    options.tokenLifetime = parser.value(lifetime).toLongLong(&ok);
    if (!ok || options.tokenLifetime < 1 || options.tokenLifetime > 86400) {
        *error = QStringLiteral("--token-lifetime must be a number of seconds from 1 to 86400");
        return std::nullopt;
    }
    options.credentialsLifetime = parser.value(credentialsLifetime).toLongLong(&ok);
    if (!ok || options.credentialsLifetime < 1 || options.credentialsLifetime > 86400) {
        *error = QStringLiteral("--credentials-lifetime must be a number of seconds from 1 to 86400");
        return std::nullopt;
    }
    options.seedDemoEmail = parser.value(seed).trimmed();
    static const QRegularExpression email(QStringLiteral("^[^@\\s]+@[^@\\s]+$"));
    // Tested only when the option is given, as its value is otherwise "" and would not match. An
    // explicit empty address is therefore an error and not a way to turn seeding off. "a@b"
    // passes; "a@b@c" does not.
    if (parser.isSet(seed) && !email.match(options.seedDemoEmail).hasMatch()) {
        *error = QStringLiteral("--seed-demo needs an e-mail address");
        return std::nullopt;
    }
    return options;
}
