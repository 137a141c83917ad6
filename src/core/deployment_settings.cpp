/*
 * Reads the deployment's ids and endpoint URLs from JSON, checks them and keeps one set for the
 * whole process. load() takes the first source that is present: the file named in
 * KORVEL_DEPLOYMENT, deployment.json beside the executable, then the built-in one. A source that
 * is chosen but faulty throws DeploymentError; the next is not tried. fromFile() parses,
 * fromJson() validates, and fromBuiltIn() also refuses loopback endpoints. DemoAccount::of() works
 * the other way round and gives a login only when the main endpoints are loopback.
 */
#include "deployment_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <optional>

namespace {

// Null counts as missing. An optional field may be missing or blank and then gives an empty
// string, but a value of another type, such as a number, throws even there.
QString field(const QJsonObject &json, const QString &source, const char *name, bool required = true)
{
    const QJsonValue value = json.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull()) {
        if (required)
            throw DeploymentError(QStringLiteral("%1: the field \"%2\" is missing")
                                      .arg(source, QLatin1String(name))
                                      .toStdString());
        return {};
    }
    if (!value.isString() || (required && value.toString().trimmed().isEmpty()))
        throw DeploymentError(QStringLiteral("%1: the field \"%2\" must be a non-empty text")
                                  .arg(source, QLatin1String(name))
                                  .toStdString());
    return value.toString().trimmed();
}

bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Passing a fallback is what makes the field optional; the fallback itself is returned unchecked.
QUrl urlField(const QJsonObject &json, const QString &source, const char *name,
              std::optional<QUrl> fallback = std::nullopt)
{
    const QString text = field(json, source, name, !fallback.has_value());
    // Empty text gets here only when there is a fallback, since field() throws for a required one;
    // that is why the dereference is valid.
    if (text.isEmpty())
        return *fallback;
    const QUrl url(text, QUrl::StrictMode);
    const auto fail = [&](const QString &why) {
        return DeploymentError(
            QStringLiteral("%1: the field \"%2\" %3").arg(source, QLatin1String(name), why).toStdString());
    };
    if (!url.isValid() || url.host().isEmpty())
        throw fail(QStringLiteral("is not an absolute URL"));
    // Plain http to localhost passes and to any other host throws; a scheme other than http and
    // https throws for every host.
    if (url.scheme() == QLatin1String("http")) {
        if (!isLoopback(url.host()))
            throw fail(QStringLiteral("uses plain http, which is only allowed for loopback hosts"));
    } else if (url.scheme() != QLatin1String("https")) {
        throw fail(QStringLiteral("must be an https URL"));
    }
    return url;
}

QString builtInPath()
{
    return QStringLiteral(":/korvel/deployment.json");
}

// Holds the one process-wide value, empty until current() or setCurrent() fills it. It is returned
// by reference so that both can assign to it.
std::optional<DeploymentSettings> &currentSettings()
{
    static std::optional<DeploymentSettings> settings;
    return settings;
}

} // namespace

QString DeploymentSettings::region() const
{
    return userPoolId.section(QLatin1Char('_'), 0, 0);
}

QString DeploymentSettings::userPoolName() const
{
    // Takes everything after the first "_", so "eu-west-1_Ab_C" gives "Ab_C" here and "eu-west-1"
    // in region().
    return userPoolId.section(QLatin1Char('_'), 1);
}

// Leaves out the scheme's default port, as clients do in the HTTP Host header: https with port 443
// gives the bare host, http with port 9000 gives "host:9000".
QString DeploymentSettings::bucketHost() const
{
    const int defaultPort = bucketUrl.scheme() == QLatin1String("http") ? 80 : 443;
    const int port = bucketUrl.port(defaultPort);
    return port == defaultPort ? bucketUrl.host() : QStringLiteral("%1:%2").arg(bucketUrl.host()).arg(port);
}

DeploymentSettings DeploymentSettings::fromJson(const QJsonObject &json, const QString &source)
{
    DeploymentSettings s;
    s.userPoolId = field(json, source, "userPoolId");
    // region() and userPoolName() read the member just set, so it must be assigned first. "_AbC"
    // fails for its empty region, "eu-west-1_" for its empty name.
    if (!s.userPoolId.contains(QLatin1Char('_')) || s.region().isEmpty() || s.userPoolName().isEmpty())
        throw DeploymentError(
            QStringLiteral("%1: the field \"userPoolId\" must be a region, \"_\" and a pool name").arg(source).toStdString());
    s.appClientId = field(json, source, "appClientId");
    s.identityPoolId = field(json, source, "identityPoolId");
    // The region serves only to build the two default Cognito URLs; explicit URLs in the file win.
    const QString region = s.region();
    s.cognitoIdpUrl = urlField(json, source, "cognitoIdpUrl",
                               QUrl(QStringLiteral("https://cognito-idp.%1.amazonaws.com/").arg(region)));
    s.cognitoIdentityUrl = urlField(json, source, "cognitoIdentityUrl",
                                    QUrl(QStringLiteral("https://cognito-identity.%1.amazonaws.com/").arg(region)));
    s.apiUrl = urlField(json, source, "apiUrl");
    s.bucketUrl = urlField(json, source, "bucketUrl");
    s.pinpointUrl = urlField(json, source, "pinpointUrl");
    s.pinpointAppId = field(json, source, "pinpointAppId");
    s.notionApiUrl = urlField(json, source, "notionApiUrl");
    s.notionClientId = field(json, source, "notionClientId");
    s.notionClientSecret = field(json, source, "notionClientSecret");
    s.notionRedirectUri = urlField(json, source, "notionRedirectUri");
    s.feedbackEmail = field(json, source, "feedbackEmail");
    return s;
}

DeploymentSettings DeploymentSettings::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DeploymentError(
            QStringLiteral("%1: cannot be read (%2)").arg(path, file.errorString()).toStdString());
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        throw DeploymentError(QStringLiteral("%1: not valid JSON at offset %2 (%3)")
                                  .arg(path)
                                  .arg(error.offset)
                                  .arg(error.errorString())
                                  .toStdString());
    if (!doc.isObject())
        throw DeploymentError(QStringLiteral("%1: must hold one JSON object").arg(path).toStdString());
    DeploymentSettings settings = fromJson(doc.object(), path);
    // Set here and not in fromJson(), so settings built directly from JSON have no source file,
    // and DemoAccount::of() gives nothing for them.
    settings.sourceFile = path;
    return settings;
}

QString DeploymentSettings::notConfiguredMessage()
{
    return QStringLiteral(
        "Korvel is not configured for a deployment. Point it at a deployment settings file: "
        "set KORVEL_DEPLOYMENT to the file's path, or put deployment.json beside the Korvel executable. "
        "For the local deployment on this machine, start Korvel with scripts/run.");
}

DeploymentSettings DeploymentSettings::fromBuiltIn(const QString &path)
{
    // A build without compiled-in settings is an expected state and gets the setup instructions
    // rather than a file error.
    if (!QFile::exists(path))
        throw DeploymentError(notConfiguredMessage().toStdString());
    DeploymentSettings settings = fromFile(path);
    // Must name every URL field of the settings; one added to fromJson() but not here would escape
    // the loopback check.
    for (const QUrl &url : {settings.cognitoIdpUrl, settings.cognitoIdentityUrl, settings.apiUrl, settings.bucketUrl,
                            settings.pinpointUrl, settings.notionApiUrl, settings.notionRedirectUri}) {
        if (isLoopback(url.host()))
            throw DeploymentError(
                QStringLiteral("The deployment compiled into Korvel names a loopback endpoint (%1), which another "
                               "user of this machine could take over. %2")
                    .arg(url.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery), notConfiguredMessage())
                    .toStdString());
    }
    return settings;
}

DeploymentSettings DeploymentSettings::load()
{
    const QString forced = qEnvironmentVariable("KORVEL_DEPLOYMENT");
    // An empty variable counts as unset. A path that cannot be read throws, so a mistyped one does
    // not silently lead to another deployment.
    if (!forced.isEmpty())
        return fromFile(forced);
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("deployment.json"));
    if (QFile::exists(beside))
        return fromFile(beside);
    return fromBuiltIn(builtInPath());
}

const DeploymentSettings &DeploymentSettings::current()
{
    auto &settings = currentSettings();
    // If load() throws, the value stays empty and the next call tries again.
    if (!settings)
        settings = load();
    return *settings;
}

void DeploymentSettings::setCurrent(const DeploymentSettings &settings)
{
    // Assigns into the same object, so references handed out earlier by current() show the new
    // values.
    currentSettings() = settings;
}

std::optional<DemoAccount> DemoAccount::of(const DeploymentSettings &settings)
{
    if (settings.sourceFile.isEmpty())
        return std::nullopt;
    // One endpoint that is not loopback is enough to refuse; the Pinpoint and Notion URLs are not
    // considered.
    for (const QUrl &url : {settings.cognitoIdpUrl, settings.cognitoIdentityUrl, settings.apiUrl, settings.bucketUrl}) {
        if (!isLoopback(url.host()))
            return std::nullopt;
    }
    QFile file(QFileInfo(settings.sourceFile).dir().filePath(QStringLiteral("demo-account.json")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reads at most 64 KiB. Text that is cut off or not valid JSON parses to an empty object, so
    // it ends as "no demo account" below, not as an error.
    const QJsonObject json = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    DemoAccount account{json.value(QLatin1String("email")).toString(), json.value(QLatin1String("password")).toString()};
    if (account.email.isEmpty() || account.password.isEmpty())
        return std::nullopt;
    return account;
}
