#pragma once

#include "attempt_limiter.h"
#include "srp_attempts.h"
#include "token_service.h"
#include "user_directory.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

class HttpRouter;
class MailOutbox;
struct DeploymentConfig;

// The Cognito user pool JSON API ("AWSCognitoIdentityProviderService.*" on POST /): sign-up
// and codes (user_pool_registration.cpp), USER_SRP_AUTH and refresh
// (user_pool_sign_in.cpp), and the signed-in user's own calls (user_pool_profile.cpp).
// Every operation answers a JSON object or throws AwsError with Cognito's code and message.
class UserPoolApi
{
public:
    static constexpr qint64 kConfirmCodeLifetime = 24 * 3600;
    static constexpr qint64 kResetCodeLifetime = 3600;
    static constexpr qint64 kTimestampToleranceSeconds = 300;

    UserPoolApi(const DeploymentConfig &config, UserDirectory &users, TokenService &tokens, MailOutbox &mail);

    void install(HttpRouter &router);

    // A confirmed account with a verified address, for seeding. None when the name is taken.
    std::optional<UserRecord> createConfirmedAccount(const QString &email, const QString &password,
                                                     const QMap<QString, QString> &attributes);

    QJsonObject signUp(const QJsonObject &body);
    QJsonObject confirmSignUp(const QJsonObject &body);
    QJsonObject resendConfirmationCode(const QJsonObject &body);
    QJsonObject forgotPassword(const QJsonObject &body);
    QJsonObject confirmForgotPassword(const QJsonObject &body);
    QJsonObject initiateAuth(const QJsonObject &body);
    QJsonObject respondToAuthChallenge(const QJsonObject &body);
    QJsonObject getUser(const QJsonObject &body);
    QJsonObject updateUserAttributes(const QJsonObject &body);
    QJsonObject globalSignOut(const QJsonObject &body);

private:
    void checkClientId(const QJsonObject &body) const;
    static QString username(const QJsonObject &body, const QString &member);
    UserRecord existingUser(const QString &name) const; // UserNotFoundException
    static QString confirmationCode(const QJsonObject &body);
    // Salt and verifier for a new password (slow: keep out of store callbacks).
    std::pair<QString, QString> newVerifier(const QString &userIdForSrp, const QString &password) const;
    void mailCode(const UserRecord &user, CodeKind kind);
    // Checks the code against the limiter, then runs it; throws the Cognito error for a bad one.
    void useCode(const UserRecord &user, CodeKind kind, const QString &code,
                 const std::function<void(SqlSession &)> &onAccepted);
    TokenCheck accessToken(const QJsonObject &body) const; // NotAuthorizedException
    QJsonObject authenticationResult(const TokenService::Issued &issued) const;

    const DeploymentConfig &m_config;
    UserDirectory &m_users;
    TokenService &m_tokens;
    MailOutbox &m_mail;
    SrpAttempts m_srpAttempts;
    AttemptLimiter m_codeFailures{5, 300, 900};
    AttemptLimiter m_passwordFailures{5, 60, 900};
};

// "j****@e****": how Cognito names the address a code went to.
QJsonObject codeDeliveryDetails(const QString &email);
