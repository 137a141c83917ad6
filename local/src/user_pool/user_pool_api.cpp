/*
 * Routes the user pool operations from the HTTP router to their methods and holds the checks and
 * code handling that those methods share. An operation validates its body with the helpers here,
 * which throw AwsError on bad input, and then works on the account record. Codes follow one path
 * for both sign-up confirmation and password reset: mailCode stores a code and mails it, and
 * useCode later checks what the user typed under a failure limiter kept per account. newVerifier
 * turns a password into the salt and verifier that are stored in its place.
 */
#include "user_pool_api.h"

#include "aws_error.h"
#include "deployment_config.h"
#include "http_router.h"
#include "json_input.h"
#include "mail_outbox.h"
#include "random_text.h"

#include <signing/srp.h>

#include <QDateTime>
#include <QRegularExpression>

namespace {
const QString kService = QStringLiteral("AWSCognitoIdentityProviderService.");
}

UserPoolApi::UserPoolApi(const DeploymentConfig &config, UserDirectory &users, TokenService &tokens,
                         MailOutbox &mail)
    : m_config(config), m_users(users), m_tokens(tokens), m_mail(mail)
{
}

// Joins the prefix and the name, as in "AWSCognitoIdentityProviderService.SignUp". The handlers
// keep a raw this pointer, so this object must outlive them.
void UserPoolApi::install(HttpRouter &router)
{
    using Op = QJsonObject (UserPoolApi::*)(const QJsonObject &);
    const QList<std::pair<const char *, Op>> operations{
        {"SignUp", &UserPoolApi::signUp},
        {"ConfirmSignUp", &UserPoolApi::confirmSignUp},
        {"ResendConfirmationCode", &UserPoolApi::resendConfirmationCode},
        {"ForgotPassword", &UserPoolApi::forgotPassword},
        {"ConfirmForgotPassword", &UserPoolApi::confirmForgotPassword},
        {"InitiateAuth", &UserPoolApi::initiateAuth},
        {"RespondToAuthChallenge", &UserPoolApi::respondToAuthChallenge},
        {"GetUser", &UserPoolApi::getUser},
        {"UpdateUserAttributes", &UserPoolApi::updateUserAttributes},
        {"GlobalSignOut", &UserPoolApi::globalSignOut},
    };
    for (const auto &[name, op] : operations)
        router.awsJson(kService + QLatin1String(name),
                       [this, op](const QJsonObject &body, const auto &) { return (this->*op)(body); });
}

void UserPoolApi::checkClientId(const QJsonObject &body) const
{
    const QString clientId = JsonInput::requiredString(body, QStringLiteral("ClientId"));
    if (clientId != m_config.appClientId)
        throw AwsError::resourceNotFound(
            QStringLiteral("User pool client %1 does not exist.").arg(clientId.left(128)));
}

// Blankness is judged on a trimmed copy, but the name is returned as sent, with any outer spaces.
// The error names the member with a small first letter, so "Username" is reported as 'username'.
QString UserPoolApi::username(const QJsonObject &body, const QString &member)
{
    const QString name = JsonInput::requiredString(body, member);
    if (name.trimmed().isEmpty() || name.size() > 128)
        throw AwsError::invalidParameter(
            QStringLiteral("1 validation error detected: Value at '%1' failed to satisfy "
                           "constraint: Member must have length between 1 and 128 and must not "
                           "be blank")
                .arg(member.left(1).toLower() + member.mid(1)));
    return name;
}

UserRecord UserPoolApi::existingUser(const QString &name) const
{
    auto user = m_users.findByUsername(name);
    if (!user)
        throw AwsError(QStringLiteral("UserNotFoundException"),
                       QStringLiteral("Username/client id combination not found."));
    return *user;
}

QString UserPoolApi::confirmationCode(const QJsonObject &body)
{
    const QString code = JsonInput::requiredString(body, QStringLiteral("ConfirmationCode"));
    static const QRegularExpression nonBlank(QStringLiteral("^\\S+$"));
    if (code.size() > 2048 || !nonBlank.match(code).hasMatch())
        throw AwsError::invalidParameter(
            QStringLiteral("1 validation error detected: Value at 'confirmationCode' failed to "
                           "satisfy constraint: Member must satisfy regular expression pattern: "
                           "[\\S]+"));
    return code;
}

// The verifier depends on the exact text of userIdForSrp, letter case included. Callers must pass
// the name stored in UserRecord::username, because that is what sign-in gives the client as
// USER_ID_FOR_SRP; any other spelling makes the right password fail.
std::pair<QString, QString> UserPoolApi::newVerifier(const QString &userIdForSrp,
                                                     const QString &password) const
{
    // 16 random bytes whose first byte is 01..7f, so the hex text already is its PAD form.
    QByteArray salt = RandomText::bytes(16);
    // Clearing the top bit and setting the lowest turns 80 into 01 and ff into 7f.
    salt[0] = char((salt[0] & 0x7f) | 0x01);
    const QString saltHex = QString::fromLatin1(salt.toHex());
    const QString x = Srp::privateKeyXHex(m_config.poolName(), userIdForSrp, password, saltHex);
    return {saltHex, Srp::verifierHex(x)};
}

void UserPoolApi::mailCode(const UserRecord &user, CodeKind kind)
{
    const QString code = RandomText::digits(6);
    const qint64 lifetime = kind == CodeKind::ConfirmSignUp ? kConfirmCodeLifetime : kResetCodeLifetime;
    // Stored before it is mailed, so a code that arrives can already be used. It replaces the
    // earlier code of that kind, which stops working.
    m_users.setCode(user.sub, kind, {code, QDateTime::currentSecsSinceEpoch() + lifetime});
    m_mail.send(user.attributes.value(QStringLiteral("email"), user.username), UserDirectory::kindName(kind),
                code);
}

void UserPoolApi::useCode(const UserRecord &user, CodeKind kind, const QString &code,
                          const std::function<void(SqlSession &)> &onAccepted)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The limiter is keyed by account alone, so wrong sign-up codes and wrong reset codes count
    // together.
    auto attempt = m_codeFailures.begin(user.sub, now);
    if (!attempt)
        throw AwsError(QStringLiteral("LimitExceededException"),
                       QStringLiteral("Attempt limit exceeded, please try after some time."));
    switch (m_users.useCode(user.sub, kind, code, now, onAccepted)) {
    case CodeCheck::Accepted:
        attempt->succeeded();
        return;
    // Both cases get the same answer and are not reported as failures; only a wrong code is.
    case CodeCheck::Missing:
    case CodeCheck::Expired:
        throw AwsError(QStringLiteral("ExpiredCodeException"),
                       QStringLiteral("Invalid code provided, please request a code again."));
    case CodeCheck::Mismatch:
        attempt->failed(now);
        throw AwsError(QStringLiteral("CodeMismatchException"),
                       QStringLiteral("Invalid verification code provided, please try again."));
    }
}

QJsonObject codeDeliveryDetails(const QString &email)
{
    const QString local = email.section(u'@', 0, 0);
    const QString domain = email.section(u'@', 1);
    const QString masked = local.left(1) + QStringLiteral("****@") + domain.left(1) + QStringLiteral("****");
    return {{QStringLiteral("AttributeName"), QStringLiteral("email")},
            {QStringLiteral("DeliveryMedium"), QStringLiteral("EMAIL")},
            {QStringLiteral("Destination"), masked}};
}
