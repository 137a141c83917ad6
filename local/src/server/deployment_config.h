#pragma once

#include <QJsonObject>
#include <QString>

class Store;

// The identifiers of this deployment: made on first start, kept in the store's settings
// table, identical on every later start with the same data directory.
struct DeploymentConfig
{
    QString region;
    QString userPoolId;     // region + "_" + pool name
    QString appClientId;    // 26 lower-case letters and digits
    QString identityPoolId; // region + ":" + UUID
    QString pinpointAppId;  // 32 lower-case hex digits
    QString notionClientId; // UUID
    QString notionClientSecret;

    static DeploymentConfig loadOrCreate(Store &store);

    QString poolName() const;      // the SRP pool name: userPoolId after "_"
    QString issuer() const;        // https://cognito-idp.<region>.amazonaws.com/<userPoolId>
    QString loginProvider() const; // the identity pool's Logins key for this user pool

    // deployment.json for listeners on 127.0.0.1:mainPort and :bucketPort.
    QJsonObject deploymentJson(int mainPort, int bucketPort) const;
};
