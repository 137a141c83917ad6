// USER_SRP_AUTH (InitiateAuth + RespondToAuthChallenge PASSWORD_VERIFIER) and
// REFRESH_TOKEN_AUTH of the user pool API.
#include "user_pool_api.h"

#include "aws_error.h"
#include "deployment_config.h"
#include "json_input.h"

#include <signing/srp.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cstdio>

namespace {

AwsError missingParameter(const char *name)
{
    return AwsError::invalidParameter(
        QStringLiteral("Missing required parameter %1").arg(QLatin1String(name)));
}

// One message for several kinds of refusal, so the client cannot tell a stale challenge or a wrong
// clock from a wrong password. logRefusal writes the actual reason to stderr for those cases.
AwsError wrongPassword()
{
    return AwsError::notAuthorized(QStringLiteral("Incorrect username or password."));
}

AwsError passwordAttemptsExceeded()
{
    return AwsError::notAuthorized(QStringLiteral("Password attempts exceeded"));
}

void logRefusal(const QString &why)
{
    std::fprintf(stderr, "korvel-local: sign-in refused: %s\n", why.toUtf8().constData());
    std::fflush(stderr);
}

} // namespace

// For USER_SRP_AUTH this is the first of two calls: it checks the client's public value A, draws
// the server's B and remembers both under a secret block that respondToAuthChallenge must be given
// back. The refresh flows need no challenge and get their tokens straight away.
QJsonObject UserPoolApi::initiateAuth(const QJsonObject &body)
{
    const QString flow = JsonInput::requiredString(body, QStringLiteral("AuthFlow"));
    checkClientId(body);
    const QMap<QString, QString> parameters = JsonInput::stringMap(body, QStringLiteral("AuthParameters"));

    if (flow == QLatin1String("REFRESH_TOKEN_AUTH") || flow == QLatin1String("REFRESH_TOKEN")) {
        const QString refreshToken = parameters.value(QStringLiteral("REFRESH_TOKEN"));
        if (refreshToken.isEmpty())
            throw missingParameter("REFRESH_TOKEN");
        return {
            {QStringLiteral("AuthenticationResult"), authenticationResult(m_tokens.refresh(refreshToken))},
            {QStringLiteral("ChallengeParameters"), QJsonObject()}};
    }
    // Flows that exist but are not offered here get their own message; any other text is reported
    // as a bad enum value.
    if (flow != QLatin1String("USER_SRP_AUTH")) {
        static const QStringList known{QStringLiteral("USER_PASSWORD_AUTH"), QStringLiteral("CUSTOM_AUTH"),
                                       QStringLiteral("USER_AUTH"), QStringLiteral("ADMIN_NO_SRP_AUTH"),
                                       QStringLiteral("ADMIN_USER_PASSWORD_AUTH")};
        if (known.contains(flow))
            throw AwsError::invalidParameter(QStringLiteral("%1 flow not enabled for this client").arg(flow));
        throw AwsError::invalidParameter(
            QStringLiteral("1 validation error detected: Value at 'authFlow' failed to satisfy "
                           "constraint: Member must satisfy enum value set: [USER_SRP_AUTH, "
                           "REFRESH_TOKEN_AUTH, REFRESH_TOKEN, CUSTOM_AUTH, USER_PASSWORD_AUTH, "
                           "USER_AUTH]"));
    }

    const QString name = parameters.value(QStringLiteral("USERNAME"));
    if (name.isEmpty())
        throw missingParameter("USERNAME");
    const QString aHex = parameters.value(QStringLiteral("SRP_A"));
    if (aHex.isEmpty())
        throw missingParameter("SRP_A");
    // Bounds the work done on a client's number: at most 2048 hex digits, which is 8192 bits.
    static const QRegularExpression hexPattern(QStringLiteral("^[0-9a-fA-F]{1,2048}$"));
    if (!hexPattern.match(aHex).hasMatch())
        throw AwsError::invalidParameter(QStringLiteral("SRP_A is not a hexadecimal number."));

    const auto user = m_users.findByUsername(name);
    if (!user)
        throw AwsError(QStringLiteral("UserNotFoundException"), QStringLiteral("User does not exist."));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Only looks at the lock. Failures are counted in respondToAuthChallenge, where the password
    // proof is checked.
    if (m_passwordFailures.isLocked(user->sub, now))
        throw passwordAttemptsExceeded();

    // B is drawn fresh for every attempt; A is checked here (A mod N = 0 is refused).
    const Srp::ServerChallenge challenge = Srp::serverChallenge(user->verifierHex);
    try {
        // The secret is thrown away; the call is made for the SrpError it raises on a bad A. The
        // secret is worked out again from the stored values when the client answers.
        Srp::serverSharedSecretHex(aHex, challenge.publicBHex, challenge.privateBHex, user->verifierHex);
    } catch (const SrpError &) {
        throw AwsError::invalidParameter(QStringLiteral("SRP_A is not a valid public value."));
    }
    // The private half of B stays on the server in this entry; the client gets just the block that
    // finds it.
    const QString secretBlock = m_srpAttempts.add(
        {user->sub, user->username, aHex.toLower(), challenge.privateBHex, challenge.publicBHex, now});
    // Both names are the stored spelling, whatever case the client typed. The client must use it
    // in its proof and send it back unchanged.
    return {{QStringLiteral("ChallengeName"), QStringLiteral("PASSWORD_VERIFIER")},
            {QStringLiteral("ChallengeParameters"),
             QJsonObject{{QStringLiteral("SALT"), user->saltHex},
                         {QStringLiteral("SECRET_BLOCK"), secretBlock},
                         {QStringLiteral("SRP_B"), challenge.publicBHex},
                         {QStringLiteral("USERNAME"), user->username},
                         {QStringLiteral("USER_ID_FOR_SRP"), user->username}}}};
}

// Second call of the SRP sign-in. It finds the pending attempt by its secret block, repeats the
// client's key computation from the server's side and compares signatures; tokens are issued only
// when they match and the account is confirmed.
QJsonObject UserPoolApi::respondToAuthChallenge(const QJsonObject &body)
{
    const QString challengeName = JsonInput::requiredString(body, QStringLiteral("ChallengeName"));
    checkClientId(body);
    if (challengeName != QLatin1String("PASSWORD_VERIFIER"))
        throw AwsError::invalidParameter(
            QStringLiteral("Challenge %1 is not pending for this session.").arg(challengeName.left(64)));
    const QMap<QString, QString> responses = JsonInput::stringMap(body, QStringLiteral("ChallengeResponses"));
    const QString name = responses.value(QStringLiteral("USERNAME"));
    const QString secretBlock = responses.value(QStringLiteral("PASSWORD_CLAIM_SECRET_BLOCK"));
    const QString timestamp = responses.value(QStringLiteral("TIMESTAMP"));
    const QString signature = responses.value(QStringLiteral("PASSWORD_CLAIM_SIGNATURE"));
    if (name.isEmpty())
        throw missingParameter("USERNAME");
    if (secretBlock.isEmpty())
        throw missingParameter("PASSWORD_CLAIM_SECRET_BLOCK");
    if (timestamp.isEmpty())
        throw missingParameter("TIMESTAMP");
    if (signature.isEmpty())
        throw missingParameter("PASSWORD_CLAIM_SIGNATURE");

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Taking the attempt uses it up, so a block allows one answer and a wrong password needs a new
    // InitiateAuth. The checks for missing parameters come earlier so that an incomplete request
    // does not spend it.
    const auto attempt = m_srpAttempts.take(secretBlock, now);
    if (!attempt) {
        logRefusal(QStringLiteral("unknown, used or expired SECRET_BLOCK"));
        throw wrongPassword();
    }
    if (name != attempt->userIdForSrp) {
        logRefusal(QStringLiteral("USERNAME is not the USER_ID_FOR_SRP of the challenge"));
        throw wrongPassword();
    }
    auto check = m_passwordFailures.begin(attempt->sub, now);
    if (!check)
        throw passwordAttemptsExceeded();
    const auto claimedAt = Srp::parseTimestamp(timestamp);
    if (!claimedAt)
        throw AwsError::invalidParameter(QStringLiteral("TIMESTAMP is not a valid timestamp."));
    // The limit is inclusive and works both ways: a clock 300 s off passes, 301 s does not. This
    // refusal is not reported to the limiter as a failed password.
    if (qAbs(claimedAt->toSecsSinceEpoch() - now) > kTimestampToleranceSeconds) {
        logRefusal(QStringLiteral("TIMESTAMP is more than %1 s from the server clock")
                       .arg(kTimestampToleranceSeconds));
        throw wrongPassword();
    }
    // Read again, not kept from the challenge, so the current verifier counts. If the password was
    // reset between the two calls, the proof fails.
    const auto user = m_users.findBySub(attempt->sub);
    if (!user)
        throw AwsError(QStringLiteral("UserNotFoundException"), QStringLiteral("User does not exist."));

    bool proven = false;
    try {
        // The scrambler u comes from A and B, the shared secret S from those, the private B and
        // the verifier, and the signing key from S and u. The signature covers the pool name, user
        // id, secret block and timestamp, so the last two must go in exactly as the client sent
        // them.
        const QString uHex = Srp::scramblerHex(attempt->aHex, attempt->publicBHex);
        const QString sHex = Srp::serverSharedSecretHex(attempt->aHex, attempt->publicBHex,
                                                        attempt->privateBHex, user->verifierHex);
        const QByteArray key = Srp::passwordAuthenticationKey(sHex, uHex);
        const QString expected =
            Srp::claimSignature(key, m_config.poolName(), attempt->userIdForSrp, secretBlock, timestamp);
        // Strict decoding: bad base64 gives no value, which makes proven false and counts as a
        // failed attempt.
        const auto given =
            QByteArray::fromBase64Encoding(signature.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // Compares decoded bytes in constant time, so the time taken does not show how much of the
        // signature was right.
        proven = given && Srp::constantTimeEquals(QByteArray::fromBase64(expected.toLatin1()), *given);
    } catch (const SrpError &) {
        proven = false;
    }
    if (!proven) {
        check->failed(now);
        throw wrongPassword();
    }
    // Comes before the confirmation check, so a right password on an unconfirmed account is not
    // held against it. Only someone who proved the password learns that the account is
    // unconfirmed.
    check->succeeded();
    if (!user->confirmed)
        throw AwsError(QStringLiteral("UserNotConfirmedException"), QStringLiteral("User is not confirmed."));
    return {{QStringLiteral("AuthenticationResult"), authenticationResult(m_tokens.signIn(*user))},
            {QStringLiteral("ChallengeParameters"), QJsonObject()}};
}

QJsonObject UserPoolApi::authenticationResult(const TokenService::Issued &issued) const
{
    QJsonObject result{{QStringLiteral("AccessToken"), issued.accessToken},
                       {QStringLiteral("IdToken"), issued.idToken},
                       {QStringLiteral("ExpiresIn"), issued.expiresIn},
                       {QStringLiteral("TokenType"), QStringLiteral("Bearer")}};
    // An empty refresh token means none was issued, so the member is left out instead of being
    // sent empty.
    if (!issued.refreshToken.isEmpty())
        result.insert(QStringLiteral("RefreshToken"), issued.refreshToken);
    return result;
}
