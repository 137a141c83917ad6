/*
 * Sends Cognito user pool and identity pool operations to the local server as JSON POSTs and
 * blocks until each is answered. Every call ends in post(), which names the operation in the
 * X-Amz-Target header and turns the network reply into an AwsReply; the account flows go there
 * through idp(). An account is taken through signUp(), confirm() and signIn() in that order, and
 * signIn() yields the tokens that refresh() and getUser() take. The endpoint and ids are read once
 * at construction, so the deployment has to be started first, and it has to outlive the client
 * because confirm() reads the outbox through it.
 */
#include "cognito_test_client.h"

#include "local_deployment.h"

#include <signing/srp.h>

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

QString AwsReply::describe() const
{
    // The last two values go in with one arg() call, so a "%3" that happens to be in the body text
    // is not taken for a placeholder.
    return QStringLiteral("HTTP %1 %2 %3").arg(status).arg(QString::fromUtf8(raw.left(400)), transportError);
}

CognitoTestClient::CognitoTestClient(const LocalDeployment &local)
    : m_local(local), m_endpoint(local.mainUrl()),
      m_clientId(local.deployment().value(QStringLiteral("appClientId")).toString()),
      m_userPoolId(local.deployment().value(QStringLiteral("userPoolId")).toString()),
      m_identityPoolId(local.deployment().value(QStringLiteral("identityPoolId")).toString())
{
}

QString CognitoTestClient::loginProvider() const
{
    // The region is the part of the pool id before the first underscore: "eu-west-2_AbC" gives
    // "cognito-idp.eu-west-2.amazonaws.com/eu-west-2_AbC".
    return QStringLiteral("cognito-idp.%1.amazonaws.com/%2")
        .arg(m_userPoolId.section(u'_', 0, 0), m_userPoolId);
}

AwsReply CognitoTestClient::post(const QByteArray &target, const QByteArray &body,
                                 const QByteArray &contentType)
{
    QNetworkRequest request(m_endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (!target.isEmpty())
        request.setRawHeader("X-Amz-Target", target);
    QNetworkReply *reply = m_network.post(request, body);
    // The nested loop keeps network events flowing while the caller is blocked, so other timers
    // and slots of this thread can run during the wait.
    QEventLoop loop;
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A quit() that comes before exec() is lost, so a reply that is already finished must not
    // enter the loop; it would sit there until the 30 s timer.
    if (!reply->isFinished())
        loop.exec();
    AwsReply out;
    if (!reply->isFinished()) {
        reply->abort();
        out.transportError = QStringLiteral("timed out");
    }
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.raw = reply->readAll();
    out.errorTypeHeader = reply->rawHeader("x-amzn-ErrorType");
    // Status 0 means no HTTP answer came. An answer such as 400 is a normal result and leaves
    // transportError empty; after a timeout the Qt error text is appended to "timed out".
    if (out.status == 0)
        out.transportError += reply->errorString();
    // A body that is not a JSON object becomes an empty object; raw still holds its bytes.
    out.body = QJsonDocument::fromJson(out.raw).object();
    reply->deleteLater();
    return out;
}

AwsReply CognitoTestClient::idp(const QString &operation, QJsonObject body)
{
    // The three operations named here identify the user by access token and get no ClientId. A
    // ClientId the caller has put in is kept, so a test can send a wrong one.
    if (!body.contains(QStringLiteral("ClientId")) && operation != QLatin1String("GetUser") &&
        operation != QLatin1String("UpdateUserAttributes") && operation != QLatin1String("GlobalSignOut"))
        body.insert(QStringLiteral("ClientId"), m_clientId);
    return post(("AWSCognitoIdentityProviderService." + operation).toLatin1(),
                QJsonDocument(body).toJson(QJsonDocument::Compact));
}

AwsReply CognitoTestClient::identity(const QString &operation, const QJsonObject &body)
{
    return post(("AWSCognitoIdentityService." + operation).toLatin1(),
                QJsonDocument(body).toJson(QJsonDocument::Compact));
}

AwsReply CognitoTestClient::signUp(const QString &email, const QString &password,
                                   const QString &preferredUsername)
{
    return idp(QStringLiteral("SignUp"),
               {{QStringLiteral("Username"), email},
                {QStringLiteral("Password"), password},
                {QStringLiteral("UserAttributes"),
                 QJsonArray{QJsonObject{{QStringLiteral("Name"), QStringLiteral("preferred_username")},
                                        {QStringLiteral("Value"), preferredUsername}}}}});
}

AwsReply CognitoTestClient::confirm(const QString &email)
{
    // Without a matching mail the code is an empty string, and the request is sent with it all the
    // same.
    return idp(
        QStringLiteral("ConfirmSignUp"),
        {{QStringLiteral("Username"), email},
         {QStringLiteral("ConfirmationCode"), m_local.latestCode(email, QStringLiteral("confirm_sign_up"))}});
}

AwsReply CognitoTestClient::signIn(const QString &email, const QString &password, SessionTokens *tokens,
                                   const QDateTime &claimTime)
{
    // One SrpClient has to serve both steps: the password claim depends on the secret value behind
    // the SRP_A sent in the first.
    const SrpClient srp(poolName());
    const AwsReply start =
        idp(QStringLiteral("InitiateAuth"),
            {{QStringLiteral("AuthFlow"), QStringLiteral("USER_SRP_AUTH")},
             {QStringLiteral("AuthParameters"), QJsonObject{{QStringLiteral("USERNAME"), email},
                                                            {QStringLiteral("SRP_A"), srp.publicAHex()}}}});
    if (!start.ok())
        return start;
    const QJsonObject challenge = start.body.value(QStringLiteral("ChallengeParameters")).toObject();
    // The server may name the user differently from the email typed in; the claim and the USERNAME
    // of the second step both use this id.
    const QString userId = challenge.value(QStringLiteral("USER_ID_FOR_SRP")).toString();
    const QString secretBlock = challenge.value(QStringLiteral("SECRET_BLOCK")).toString();
    const auto claim = srp.passwordClaim(userId, password, challenge.value(QStringLiteral("SALT")).toString(),
                                         challenge.value(QStringLiteral("SRP_B")).toString(), secretBlock,
                                         claimTime.isValid() ? claimTime : QDateTime::currentDateTimeUtc());
    const AwsReply answer =
        idp(QStringLiteral("RespondToAuthChallenge"),
            {{QStringLiteral("ChallengeName"), QStringLiteral("PASSWORD_VERIFIER")},
             {QStringLiteral("ChallengeResponses"),
              QJsonObject{{QStringLiteral("USERNAME"), userId},
                          {QStringLiteral("PASSWORD_CLAIM_SECRET_BLOCK"), secretBlock},
                          {QStringLiteral("TIMESTAMP"), claim.timestamp},
                          {QStringLiteral("PASSWORD_CLAIM_SIGNATURE"), claim.signature}}}});
    // After a refused sign-in the caller's tokens stay as they were.
    if (answer.ok() && tokens) {
        const QJsonObject result = answer.body.value(QStringLiteral("AuthenticationResult")).toObject();
        tokens->idToken = result.value(QStringLiteral("IdToken")).toString();
        tokens->accessToken = result.value(QStringLiteral("AccessToken")).toString();
        tokens->refreshToken = result.value(QStringLiteral("RefreshToken")).toString();
    }
    return answer;
}

// The steps are chained with &&, so the first failure skips the rest, sets ok to false and leaves
// the returned tokens empty.
SessionTokens CognitoTestClient::newUser(const QString &email, const QString &password, bool *ok)
{
    SessionTokens tokens;
    *ok = signUp(email, password).ok() && confirm(email).ok() && signIn(email, password, &tokens).ok();
    return tokens;
}

AwsReply CognitoTestClient::refresh(const QString &refreshToken)
{
    return idp(
        QStringLiteral("InitiateAuth"),
        {{QStringLiteral("AuthFlow"), QStringLiteral("REFRESH_TOKEN_AUTH")},
         {QStringLiteral("AuthParameters"), QJsonObject{{QStringLiteral("REFRESH_TOKEN"), refreshToken},
                                                        {QStringLiteral("DEVICE_KEY"), QJsonValue::Null}}}});
}

AwsReply CognitoTestClient::getUser(const QString &accessToken)
{
    return idp(QStringLiteral("GetUser"), {{QStringLiteral("AccessToken"), accessToken}});
}

// The first entry with the name wins. An absent attribute and a blank one both return an empty
// string; present tells them apart and may be null.
QString userAttribute(const AwsReply &getUser, const QString &name, bool *present)
{
    for (const QJsonValue &entry : getUser.body.value(QStringLiteral("UserAttributes")).toArray()) {
        if (entry[QStringLiteral("Name")].toString() == name) {
            if (present)
                *present = true;
            return entry[QStringLiteral("Value")].toString();
        }
    }
    if (present)
        *present = false;
    return {};
}

// Decodes one dot-separated part of the token: for "a.b.c", index 1 is "b". A token with too few
// parts gives an empty object, since value() returns an empty array when out of range.
static QJsonObject jwtPart(const QString &token, int index)
{
    const QByteArray part = token.toLatin1().split('.').value(index);
    return QJsonDocument::fromJson(QByteArray::fromBase64(part, QByteArray::Base64UrlEncoding)).object();
}

QJsonObject jwtClaims(const QString &token)
{
    return jwtPart(token, 1);
}

QJsonObject jwtHeader(const QString &token)
{
    return jwtPart(token, 0);
}
