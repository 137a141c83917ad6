#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

class LocalDeployment;

// One answer of an AWS JSON service, as the official clients read it.
struct AwsReply
{
    int status = 0;
    QJsonObject body;
    QByteArray raw;
    QByteArray errorTypeHeader; // x-amzn-ErrorType
    QString transportError;

    bool ok() const { return status == 200; }
    QString code() const { return body.value(QStringLiteral("__type")).toString(); }
    QString message() const { return body.value(QStringLiteral("message")).toString(); }
    QString describe() const; // for failure messages
};

struct SessionTokens
{
    QString idToken;
    QString accessToken;
    QString refreshToken;
};

// Raw calls to korvel-local's user pool and identity pool, and the few multi-step flows the
// tests repeat (sign-up + confirmation, SRP sign-in). Synchronous, each bounded to 30 s.
class CognitoTestClient
{
public:
    explicit CognitoTestClient(const LocalDeployment &local);

    AwsReply post(const QByteArray &target, const QByteArray &body,
                  const QByteArray &contentType = "application/x-amz-json-1.1");
    AwsReply idp(const QString &operation, QJsonObject body); // adds ClientId when missing
    AwsReply identity(const QString &operation, const QJsonObject &body);

    QString clientId() const { return m_clientId; }
    QString poolName() const { return m_userPoolId.section(u'_', 1); }
    QString userPoolId() const { return m_userPoolId; }
    QString identityPoolId() const { return m_identityPoolId; }
    QString loginProvider() const; // cognito-idp.<region>.amazonaws.com/<userPoolId>

    AwsReply signUp(const QString &email, const QString &password,
                    const QString &preferredUsername = QStringLiteral("reader"));
    AwsReply confirm(const QString &email); // with the code from the outbox
    // InitiateAuth USER_SRP_AUTH + RespondToAuthChallenge; the reply of the step that failed,
    // or of the last one. A null claimTime means "now".
    AwsReply signIn(const QString &email, const QString &password, SessionTokens *tokens = nullptr,
                    const QDateTime &claimTime = {});
    // Signs up, confirms and signs in; QFAIL-style checks are left to the caller via ok.
    SessionTokens newUser(const QString &email, const QString &password, bool *ok);
    AwsReply refresh(const QString &refreshToken); // with "DEVICE_KEY": null, as the JS client sends
    AwsReply getUser(const QString &accessToken);

private:
    const LocalDeployment &m_local;
    QUrl m_endpoint;
    QString m_clientId;
    QString m_userPoolId;
    QString m_identityPoolId;
    QNetworkAccessManager m_network;
};

// The value of one attribute in a GetUser answer; present tells whether it was there.
QString userAttribute(const AwsReply &getUser, const QString &name, bool *present = nullptr);

// The claims of a JWT (second part), without checking anything.
QJsonObject jwtClaims(const QString &token);
QJsonObject jwtHeader(const QString &token);
