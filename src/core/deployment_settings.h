#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <optional>
#include <stdexcept>

// A deployment settings file that cannot be used. The message names the file and the field.
class DeploymentError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The cloud configuration of one deployment: supplied at build or install time, never
// entered by the user. Read from, in this order: the file named by KORVEL_DEPLOYMENT,
// deployment.json beside the executable, the file compiled in at build time
// (-DKORVEL_DEPLOYMENT_FILE=). By default none is compiled in: a build is "not
// configured" until one of the three names a deployment. A compiled-in file must name a
// real deployment: loopback endpoints (a local server's ports, which anyone on the machine
// could take first) are refused there.
struct DeploymentSettings
{
    QString userPoolId;
    QString appClientId;
    QString identityPoolId;
    QUrl cognitoIdpUrl;
    QUrl cognitoIdentityUrl;
    QUrl apiUrl;
    QUrl bucketUrl;
    QUrl pinpointUrl;
    QString pinpointAppId;
    QUrl notionApiUrl;
    QString notionClientId;
    QString notionClientSecret;
    QUrl notionRedirectUri;
    QString feedbackEmail;
    // The file these settings were read from (empty for settings made in code).
    QString sourceFile;

    // Region of the user pool and identity pool: the pool id's text before the first "_".
    QString region() const;
    // The pool name used by SRP: the pool id's text after the first "_".
    QString userPoolName() const;
    // Host (with port when not the scheme's default) that S3 requests are signed for.
    QString bucketHost() const;

    static DeploymentSettings fromJson(const QJsonObject &json, const QString &source);
    static DeploymentSettings fromFile(const QString &path);
    // The compiled-in settings read from `path`: "not configured" when there is no such
    // file, refused when an endpoint is a loopback host.
    static DeploymentSettings fromBuiltIn(const QString &path);
    // Finds and reads the settings of this installation; throws DeploymentError.
    static DeploymentSettings load();
    // Why a build with no deployment cannot start, and how to give it one.
    static QString notConfiguredMessage();

    static const DeploymentSettings &current();
    static void setCurrent(const DeploymentSettings &settings);
};

// The demo account that korvel-local writes beside its settings file (demo-account.json),
// offered on the login screen of a deployment whose endpoints are all on this machine.
// Never compiled in: read from the deployment's own folder, none for any other deployment.
struct DemoAccount
{
    QString email;
    QString password;

    static std::optional<DemoAccount> of(const DeploymentSettings &settings);
};
