/*
 * Loads the deployment's identifiers from the settings table, filling in those that are not there
 * yet, and derives the region, pool name, issuer and login provider from the user pool id. Fresh
 * values are generated on every start but are only proposals: what the table holds after the
 * insert is what counts. deploymentJson then turns the identifiers and the two listener ports into
 * the client's settings.
 */
#include "deployment_config.h"

#include "random_text.h"
#include "store.h"

#include <QHash>

namespace {

const QString kRegion = QStringLiteral("eu-west-2");

QString mixedAlnum(int length)
{
    return RandomText::fromAlphabet(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"), length);
}

} // namespace

DeploymentConfig DeploymentConfig::loadOrCreate(Store &store)
{
    // A key added here later gets its value on the next start with an existing data directory,
    // while the keys already stored keep theirs.
    const QList<std::pair<QString, QString>> fresh{
        {QStringLiteral("user_pool_id"), kRegion + u'_' + mixedAlnum(9)},
        {QStringLiteral("app_client_id"), RandomText::lowerAlnum(26)},
        {QStringLiteral("identity_pool_id"), kRegion + u':' + RandomText::uuid()},
        {QStringLiteral("pinpoint_app_id"), RandomText::hex(16)},
        {QStringLiteral("notion_client_id"), RandomText::uuid()},
        {QStringLiteral("notion_client_secret"), mixedAlnum(50)},
    };
    const QHash<QString, QString> values = store.write([&](SqlSession &s) {
        for (const auto &[key, value] : fresh)
            s.exec(QStringLiteral("INSERT OR IGNORE INTO settings (key, value) VALUES (?, ?)"), {key, value});
        QHash<QString, QString> out;
        // Read back rather than copied from fresh, since for a stored key the proposal was dropped
        // and differs from the real value.
        for (const auto &row : s.rows(QStringLiteral("SELECT key, value FROM settings")))
            out.insert(row.value(QStringLiteral("key")).toString(),
                       row.value(QStringLiteral("value")).toString());
        return out;
    });
    DeploymentConfig config;
    config.userPoolId = values.value(QStringLiteral("user_pool_id"));
    // Taken from the stored id and not from kRegion, so the two agree even if the constant
    // changes: "eu-west-2_Ab3dE6gH9" gives "eu-west-2".
    config.region = config.userPoolId.section(u'_', 0, 0);
    config.appClientId = values.value(QStringLiteral("app_client_id"));
    config.identityPoolId = values.value(QStringLiteral("identity_pool_id"));
    config.pinpointAppId = values.value(QStringLiteral("pinpoint_app_id"));
    config.notionClientId = values.value(QStringLiteral("notion_client_id"));
    config.notionClientSecret = values.value(QStringLiteral("notion_client_secret"));
    return config;
}

QString DeploymentConfig::poolName() const
{
    return userPoolId.section(u'_', 1);
}

QString DeploymentConfig::issuer() const
{
    // Built from loginProvider so that the two differ only by the scheme; changing one alone would
    // break that match.
    return QStringLiteral("https://") + loginProvider();
}

QString DeploymentConfig::loginProvider() const
{
    // For the pool id "eu-west-2_Ab3dE6gH9" this gives
    // "cognito-idp.eu-west-2.amazonaws.com/eu-west-2_Ab3dE6gH9".
    return QStringLiteral("cognito-idp.%1.amazonaws.com/%2").arg(region, userPoolId);
}

QJsonObject DeploymentConfig::deploymentJson(int mainPort, int bucketPort) const
{
    const QString main = QStringLiteral("http://127.0.0.1:%1").arg(mainPort);
    return {
        {QStringLiteral("userPoolId"), userPoolId},
        {QStringLiteral("appClientId"), appClientId},
        {QStringLiteral("identityPoolId"), identityPoolId},
        {QStringLiteral("cognitoIdpUrl"), main + u'/'},
        {QStringLiteral("cognitoIdentityUrl"), main + u'/'},
        {QStringLiteral("apiUrl"), main + QStringLiteral("/graphql")},
        {QStringLiteral("bucketUrl"), QStringLiteral("http://127.0.0.1:%1").arg(bucketPort)},
        {QStringLiteral("pinpointUrl"), main},
        {QStringLiteral("pinpointAppId"), pinpointAppId},
        {QStringLiteral("notionApiUrl"), main},
        {QStringLiteral("notionClientId"), notionClientId},
        {QStringLiteral("notionClientSecret"), notionClientSecret},
        {QStringLiteral("notionRedirectUri"), main + QStringLiteral("/notion-link/")},
        {QStringLiteral("feedbackEmail"), QStringLiteral("feedback@korvel.local")},
    };
}
