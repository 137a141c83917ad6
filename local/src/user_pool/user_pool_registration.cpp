// Sign-up, confirmation codes and password reset of the user pool API.
#include "user_pool_api.h"

#include "attribute_rules.h"
#include "aws_error.h"
#include "deployment_config.h"
#include "json_input.h"
#include "mail_outbox.h"
#include "password_policy.h"
#include "random_text.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

// Asks only for a single "@" with text free of spaces on both sides: "a@b" passes without a dot,
// "a@b@c" does not.
bool looksLikeEmail(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+$"));
    return pattern.match(text).hasMatch();
}

} // namespace

// Runs the cheap checks first, then the slow verifier, then the insert. There is no lookup for an
// existing name beforehand: create decides that itself, so two sign-ups racing for one name cannot
// both succeed.
QJsonObject UserPoolApi::signUp(const QJsonObject &body)
{
    checkClientId(body);
    const QString email = username(body, QStringLiteral("Username"));
    if (!looksLikeEmail(email))
        throw AwsError::invalidParameter(QStringLiteral("Username should be an email."));
    const auto password = JsonInput::optionalString(body, QStringLiteral("Password"));
    if (!password)
        throw AwsError::invalidParameter(JsonInput::missingMemberMessage(QStringLiteral("Password")));
    PasswordPolicy::check(*password);
    QMap<QString, QString> attributes = AttributeRules::clientWritable(
        JsonInput::attributeList(body, QStringLiteral("UserAttributes"), false));
    const QString givenEmail = attributes.value(QStringLiteral("email"));
    if (!givenEmail.isEmpty() && givenEmail.compare(email, Qt::CaseInsensitive) != 0)
        throw AwsError::invalidParameter(
            QStringLiteral("The email attribute must be the user name of this pool."));
    // An empty value means "no such attribute", as in updates, so it is not stored. erase returns
    // the next iterator, which keeps the loop valid while entries go.
    for (auto it = attributes.begin(); it != attributes.end();)
        it = it.value().isEmpty() ? attributes.erase(it) : std::next(it);
    // Comes after the clean-up, so an account has an email even when none was given or it was
    // empty. The user name's spelling wins over the attribute's.
    attributes.insert(QStringLiteral("email"), email);

    UserRecord user;
    user.sub = RandomText::uuid();
    user.username = email;
    user.attributes = attributes;
    std::tie(user.saltHex, user.verifierHex) = newVerifier(email, *password);
    const QString code = RandomText::digits(6);
    const UserDirectory::NewCode first{code, QDateTime::currentSecsSinceEpoch() + kConfirmCodeLifetime};
    if (!m_users.create(user, first))
        throw AwsError(QStringLiteral("UsernameExistsException"),
                       QStringLiteral("An account with the given email already exists."));
    // Mailed only once the account and its code are stored, so a taken name sends nothing.
    m_mail.send(email, UserDirectory::kindName(CodeKind::ConfirmSignUp), code);
    return {{QStringLiteral("UserConfirmed"), false},
            {QStringLiteral("UserSub"), user.sub},
            {QStringLiteral("CodeDeliveryDetails"), codeDeliveryDetails(email)}};
}

QJsonObject UserPoolApi::confirmSignUp(const QJsonObject &body)
{
    checkClientId(body);
    const UserRecord user = existingUser(username(body, QStringLiteral("Username")));
    const QString code = confirmationCode(body);
    // Tested before useCode, so confirming twice gets this answer and does not count as a failed
    // code.
    if (user.confirmed)
        throw AwsError::notAuthorized(
            QStringLiteral("User cannot be confirmed. Current status is CONFIRMED"));
    useCode(user, CodeKind::ConfirmSignUp, code,
            [&](SqlSession &s) { UserDirectory::markConfirmed(s, user.sub); });
    return {};
}

QJsonObject UserPoolApi::resendConfirmationCode(const QJsonObject &body)
{
    checkClientId(body);
    const UserRecord user = existingUser(username(body, QStringLiteral("Username")));
    if (user.confirmed)
        throw AwsError::invalidParameter(QStringLiteral("User is already confirmed."));
    mailCode(user, CodeKind::ConfirmSignUp);
    return {{QStringLiteral("CodeDeliveryDetails"),
             codeDeliveryDetails(user.attributes.value(QStringLiteral("email")))}};
}

QJsonObject UserPoolApi::forgotPassword(const QJsonObject &body)
{
    checkClientId(body);
    const UserRecord user = existingUser(username(body, QStringLiteral("Username")));
    // A reset needs an address that has been proven, which is what confirming the account stands
    // for.
    if (!user.confirmed)
        throw AwsError::invalidParameter(
            QStringLiteral("Cannot reset password for the user as there is no registered/verified "
                           "email or phone_number"));
    mailCode(user, CodeKind::ForgotPassword);
    return {{QStringLiteral("CodeDeliveryDetails"),
             codeDeliveryDetails(user.attributes.value(QStringLiteral("email")))}};
}

// The new password is checked against the policy before the code is used, so a password that is
// refused leaves the code valid for another try.
QJsonObject UserPoolApi::confirmForgotPassword(const QJsonObject &body)
{
    checkClientId(body);
    const UserRecord user = existingUser(username(body, QStringLiteral("Username")));
    const QString code = confirmationCode(body);
    const QString password = JsonInput::requiredString(body, QStringLiteral("Password"));
    PasswordPolicy::check(password);
    // Worked out before useCode because it is slow and the callback runs inside the store's
    // transaction. It takes the stored user name, not the one in the request: the lookup ignores
    // letter case but the verifier does not.
    const auto [saltHex, verifierHex] = newVerifier(user.username, password);
    useCode(user, CodeKind::ForgotPassword, code,
            [&](SqlSession &s) { UserDirectory::setVerifier(s, user.sub, saltHex, verifierHex); });
    // Reached only when the code was accepted; it lifts a lock left by wrong passwords, so the
    // user can sign in with the new one at once.
    m_passwordFailures.reset(user.sub);
    return {};
}

// Does in one step what sign-up and confirmation do in two: no code is created and no mail is
// sent. The given attributes do not pass through AttributeRules, and email and email_verified are
// overwritten last, so the caller cannot set them otherwise.
std::optional<UserRecord> UserPoolApi::createConfirmedAccount(const QString &email, const QString &password,
                                                              const QMap<QString, QString> &attributes)
{
    PasswordPolicy::check(password);
    UserRecord user;
    user.sub = RandomText::uuid();
    user.username = email;
    user.confirmed = true;
    user.attributes = attributes;
    user.attributes.insert(QStringLiteral("email"), email);
    user.attributes.insert(QStringLiteral("email_verified"), QStringLiteral("true"));
    std::tie(user.saltHex, user.verifierHex) = newVerifier(email, password);
    if (!m_users.create(user, std::nullopt))
        return std::nullopt;
    return user;
}
