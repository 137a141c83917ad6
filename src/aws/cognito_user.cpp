/*
 * Signs one user in to a Cognito user pool with SRP, keeps the tokens in memory and in storage,
 * and makes the account calls. authenticate() and refresh() both end in keep(), which reads the
 * answer, writes the storage entries and only then fills m_session. getSession() tries memory,
 * then storage, then refresh(), and the attribute calls start from it. The generation number read
 * before the first suspension travels along as `epoch`; once it no longer matches the pool's, the
 * work ends in SessionError instead of bringing back a session that was dropped.
 */
#include "cognito_user.h"

#include "core/clock.h"
#include "core/logging.h"
#include "session_storage.h"
#include "signing/srp.h"

#include <QJsonArray>

namespace {
// Takes the request by value, so callers can pass a braced list or an object they go on using; a
// ClientId already in it is replaced.
QJsonObject withClient(const CognitoUserPool &pool, QJsonObject request)
{
    request.insert(QStringLiteral("ClientId"), pool.clientId);
    return request;
}

// A field that is absent, null, not a string or empty counts as missing, so callers never go on
// with an empty token or SRP value. The error names both sides, for example "InitiateAuth answered
// without SALT".
QString requireText(const QJsonObject &object, const char *name, const QString &operation)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isString() || value.toString().isEmpty())
        throw CognitoError(CognitoError::invalidResponseCode,
                           QStringLiteral("%1 answered without %2").arg(operation, QLatin1String(name)));
    return value.toString();
}
} // namespace

CognitoUser::CognitoUser(QString username, std::shared_ptr<const CognitoUserPool> pool)
    : m_username(std::move(username)), m_pool(std::move(pool))
{
}

QString CognitoUser::key(const QString &name) const
{
    return SessionStorage::userKey(m_pool->clientId, m_username, name);
}

// An absent entry and one that is not a string both give nothing, but a stored empty string comes
// back as an empty value, so callers that care must test for it.
QCoro::Task<std::optional<QString>> CognitoUser::storedText(QString name)
{
    const auto value = co_await m_pool->storage->getItem(key(name));
    if (!value || !value->isString())
        co_return std::nullopt;
    co_return value->toString();
}

// A check holds only until the next suspension, so it has to be repeated after a co_await and
// before anything is written or remembered.
void CognitoUser::dropIfChanged(quint64 epoch) const
{
    if (m_pool->epoch->current() != epoch)
        throw SessionError("Signed out or signed in again while the session was being renewed");
}

QCoro::Task<CognitoSession> CognitoUser::getSession()
{
    // Read before the first co_await, so that a sign-out during the storage reads or the refresh
    // is noticed.
    const quint64 epoch = m_pool->epoch->current();
    // One reading of the clock serves both validity checks below.
    const QDateTime now = m_pool->clock->now();
    if (m_session && m_session->isValid(now))
        co_return CognitoSession(*m_session); // a copy: QCoro moves from a returned lvalue

    const auto idToken = co_await storedText(QStringLiteral("idToken"));
    const auto accessToken = co_await storedText(QStringLiteral("accessToken"));
    const auto refreshToken = co_await storedText(QStringLiteral("refreshToken"));
    const auto clockDrift = co_await storedText(QStringLiteral("clockDrift"));
    // Both tokens are required even if a refresh token is there: an incomplete entry is treated as
    // no session, not as one to renew.
    if (!idToken || !accessToken)
        throw SessionError("No session is stored for this user; please sign in");

    CognitoSession stored;
    // Unreadable tokens become a SessionError, the same signal as no session, so callers have one
    // case to handle; the parser's reason goes to the log only.
    try {
        stored.idToken = CognitoJwt(*idToken);
        stored.accessToken = CognitoJwt(*accessToken);
    } catch (const TokenError &e) {
        qCWarning(lcCognito) << "The stored session cannot be read:" << e.what();
        throw SessionError("The stored session cannot be read; please sign in");
    }
    // A missing refresh token becomes an empty one, so the single isEmpty() test below covers
    // both.
    stored.refreshToken = refreshToken.value_or(QString());
    // toLongLong() gives 0 for text that is not a number, so a damaged entry counts as no drift.
    stored.clockDrift = clockDrift ? clockDrift->toLongLong() : 0;
    // The reads above may have spanned a sign-out; without this check the old tokens would be put
    // back into m_session or used for a refresh.
    dropIfChanged(epoch);
    if (stored.isValid(now)) {
        m_session = stored;
        co_return stored;
    }
    if (stored.refreshToken.isEmpty())
        throw SessionError("The session has expired and cannot be renewed; please sign in");
    co_return co_await refresh(stored.refreshToken, epoch);
}

// Trades the refresh token for new tokens. It returns only what keep() has stored; a failed call
// is passed on to the caller, after the stored entries are cleared if the token itself was
// refused.
QCoro::Task<CognitoSession> CognitoUser::refresh(QString refreshToken, quint64 epoch)
{
    QJsonObject request = withClient(*m_pool, {{QStringLiteral("AuthFlow"), QStringLiteral("REFRESH_TOKEN_AUTH")},
                                               {QStringLiteral("AuthParameters"),
                                                QJsonObject{{QStringLiteral("REFRESH_TOKEN"), refreshToken}}}});
    QJsonObject answer;
    // The error is carried out of the handler because C++ does not allow co_await inside a catch
    // block, and the clearing below has to be awaited.
    std::optional<CognitoError> failure;
    try {
        answer = co_await m_pool->api->call(QStringLiteral("InitiateAuth"), request);
    } catch (const CognitoError &e) {
        failure = e;
    }
    // Other error codes leave the stored session in place, so a later call can try again. The
    // epoch test protects entries that may by now belong to a newer sign-in.
    if (failure) {
        // A refused refresh token is dead: the stored session goes with it.
        if (failure->code() == QLatin1String("NotAuthorizedException") && m_pool->epoch->current() == epoch)
            co_await clearCachedUser();
        throw *failure;
    }
    co_return co_await keep(answer.value(QStringLiteral("AuthenticationResult")).toObject(), refreshToken, epoch);
}

// `result` is a reference to a temporary in both callers and is read only before the first
// suspension; keep it that way. `keptRefreshToken` and `epoch` are copies because they must
// survive in the coroutine.
QCoro::Task<CognitoSession> CognitoUser::keep(const QJsonObject &result, QString keptRefreshToken, quint64 epoch)
{
    CognitoSession session;
    try {
        session.idToken = CognitoJwt(requireText(result, "IdToken", QStringLiteral("Sign-in")));
        session.accessToken = CognitoJwt(requireText(result, "AccessToken", QStringLiteral("Sign-in")));
    } catch (const TokenError &e) {
        throw CognitoError(CognitoError::invalidResponseCode, QString::fromUtf8(e.what()));
    }
    // An answer without a refresh token keeps the one that was used. authenticate() passes an
    // empty one, so there the session ends up without any, and getSession() asks for a new sign-in
    // once it expires.
    const QString newRefreshToken = result.value(QStringLiteral("RefreshToken")).toString();
    session.refreshToken = newRefreshToken.isEmpty() ? keptRefreshToken : newRefreshToken;
    // The drift is computed once, when the tokens arrive, and stored as decimal text for
    // getSession() to restore with them.
    session.clockDrift = CognitoSession::driftAt(m_pool->clock->now(), session.idToken, session.accessToken);

    // Each write is issued only while the epoch holds: a sign-out advances it before it
    // issues its removals, so nothing written here can outlive it.
    auto &storage = *m_pool->storage;
    // Keys and values are fixed before the first write. The last-user entry stands at the end, so
    // writes that stop midway do not make this user the last one.
    const QList<std::pair<QString, QString>> entries{
        {key(QStringLiteral("idToken")), session.idToken.text()},
        {key(QStringLiteral("accessToken")), session.accessToken.text()},
        {key(QStringLiteral("refreshToken")), session.refreshToken},
        {key(QStringLiteral("clockDrift")), QString::number(session.clockDrift)},
        {SessionStorage::lastUserKey(m_pool->clientId), m_username}};
    for (const auto &[name, value] : entries) {
        dropIfChanged(epoch);
        co_await storage.setItem(name, value);
    }
    // The epoch can also move during the last write, after the loop's final check; m_session must
    // not be filled then.
    dropIfChanged(epoch);
    m_session = session;
    co_return session;
}

// Runs the two SRP steps: InitiateAuth sends the public value A and brings a challenge,
// RespondToAuthChallenge sends a signature derived from the password. The password itself is not
// put into either request.
QCoro::Task<CognitoSession> CognitoUser::authenticate(QString password)
{
    const quint64 epoch = m_pool->epoch->current();
    // One client must serve the whole exchange: the claim below depends on the secret behind the A
    // value sent in the first request.
    const SrpClient srp(m_pool->poolName);
    QJsonObject parametersOut;
    parametersOut.insert(QStringLiteral("USERNAME"), m_username);
    parametersOut.insert(QStringLiteral("SRP_A"), srp.publicAHex());
    QJsonObject start;
    start.insert(QStringLiteral("AuthFlow"), QStringLiteral("USER_SRP_AUTH"));
    start.insert(QStringLiteral("AuthParameters"), parametersOut);
    const QJsonObject challenge = co_await m_pool->api->call(QStringLiteral("InitiateAuth"), withClient(*m_pool, start));
    const QString challengeName = challenge.value(QStringLiteral("ChallengeName")).toString();
    // A missing challenge name is an empty string here, fails the same test and is reported as
    // "none".
    if (challengeName != QLatin1String("PASSWORD_VERIFIER"))
        throw CognitoError(QStringLiteral("UnsupportedChallengeException"),
                           QStringLiteral("This account needs a sign-in step Korvel does not support: %1")
                               .arg(challengeName.isEmpty() ? QStringLiteral("none") : challengeName));
    const QJsonObject parameters = challenge.value(QStringLiteral("ChallengeParameters")).toObject();
    const QString userId = requireText(parameters, "USER_ID_FOR_SRP", QStringLiteral("InitiateAuth"));
    const QString secretBlock = requireText(parameters, "SECRET_BLOCK", QStringLiteral("InitiateAuth"));

    SrpClient::PasswordClaim claim;
    try {
        claim = srp.passwordClaim(userId, password, requireText(parameters, "SALT", QStringLiteral("InitiateAuth")),
                                  requireText(parameters, "SRP_B", QStringLiteral("InitiateAuth")), secretBlock,
                                  m_pool->clock->nowUtc());
    } catch (const SrpError &e) {
        throw CognitoError(CognitoError::invalidResponseCode, QString::fromUtf8(e.what()));
    }
    // Done before keep() builds its keys, so the tokens are stored under this name. username()
    // gives it from here on, whatever the answer to the password is.
    m_username = userId; // the pool's own name for the user keys the stored session

    QJsonObject responses;
    responses.insert(QStringLiteral("USERNAME"), userId);
    responses.insert(QStringLiteral("PASSWORD_CLAIM_SECRET_BLOCK"), secretBlock);
    // Sent exactly as the claim gives it: the signature covers this text, so formatting the time
    // anew could make the two disagree.
    responses.insert(QStringLiteral("TIMESTAMP"), claim.timestamp);
    responses.insert(QStringLiteral("PASSWORD_CLAIM_SIGNATURE"), claim.signature);
    QJsonObject request;
    request.insert(QStringLiteral("ChallengeName"), QStringLiteral("PASSWORD_VERIFIER"));
    request.insert(QStringLiteral("ChallengeResponses"), responses);
    request = withClient(*m_pool, request);
    // The session value ties this answer to its challenge and is passed back unchanged, but only
    // if one was given.
    if (challenge.contains(QStringLiteral("Session")))
        request.insert(QStringLiteral("Session"), challenge.value(QStringLiteral("Session")));
    // If another challenge comes instead of tokens, AuthenticationResult is absent and reads as an
    // empty object, so keep() throws "Sign-in answered without IdToken".
    const QJsonObject answer = co_await m_pool->api->call(QStringLiteral("RespondToAuthChallenge"), request);
    co_return co_await keep(answer.value(QStringLiteral("AuthenticationResult")).toObject(), QString(), epoch);
}

// The result is never false: a refused code arrives as an exception from the call. With
// ForceAliasCreation off, an alias already held by another account is not moved to this one.
QCoro::Task<bool> CognitoUser::confirmRegistration(QString code)
{
    const QJsonObject request = withClient(*m_pool, {{QStringLiteral("Username"), m_username},
                                                     {QStringLiteral("ConfirmationCode"), code},
                                                     {QStringLiteral("ForceAliasCreation"), false}});
    co_await m_pool->api->call(QStringLiteral("ConfirmSignUp"), request);
    co_return true;
}

QCoro::Task<> CognitoUser::resendConfirmationCode()
{
    const QJsonObject request = withClient(*m_pool, {{QStringLiteral("Username"), m_username}});
    co_await m_pool->api->call(QStringLiteral("ResendConfirmationCode"), request);
}

QCoro::Task<> CognitoUser::forgotPassword()
{
    const QJsonObject request = withClient(*m_pool, {{QStringLiteral("Username"), m_username}});
    co_await m_pool->api->call(QStringLiteral("ForgotPassword"), request);
}

QCoro::Task<> CognitoUser::confirmPassword(QString code, QString newPassword)
{
    const QJsonObject request = withClient(*m_pool, {{QStringLiteral("Username"), m_username},
                                                     {QStringLiteral("ConfirmationCode"), code},
                                                     {QStringLiteral("Password"), newPassword}});
    co_await m_pool->api->call(QStringLiteral("ConfirmForgotPassword"), request);
}

// Goes through getSession() first, so it may refresh the tokens and can throw SessionError before
// any attribute is asked for.
QCoro::Task<QList<User::Attribute>> CognitoUser::getUserAttributes()
{
    const CognitoSession session = co_await getSession();
    const QJsonObject request{{QStringLiteral("AccessToken"), session.accessToken.text()}};
    const QJsonObject answer = co_await m_pool->api->call(QStringLiteral("GetUser"), request);
    QList<User::Attribute> attributes;
    for (const QJsonValue &entry : answer.value(QStringLiteral("UserAttributes")).toArray()) {
        const QJsonObject attribute = entry.toObject();
        // A value that is absent or not a string becomes nullopt, which keeps it apart from an
        // empty text.
        const QJsonValue value = attribute.value(QStringLiteral("Value"));
        attributes.append({attribute.value(QStringLiteral("Name")).toString(),
                           value.isString() ? std::optional<QString>(value.toString()) : std::nullopt});
    }
    co_return attributes;
}

QCoro::Task<> CognitoUser::updateAttributes(QList<User::Attribute> attributes)
{
    const CognitoSession session = co_await getSession();
    QJsonArray list;
    // nullopt is sent as an empty text, so the difference getUserAttributes() makes between the
    // two is lost on the way back.
    for (const auto &[name, value] : attributes)
        list.append(QJsonObject{{QStringLiteral("Name"), name}, {QStringLiteral("Value"), value.value_or(QString())}});
    const QJsonObject request{{QStringLiteral("AccessToken"), session.accessToken.text()},
                              {QStringLiteral("UserAttributes"), list}};
    co_await m_pool->api->call(QStringLiteral("UpdateUserAttributes"), request);
}

QCoro::Task<> CognitoUser::signOut()
{
    // Memory goes before the first suspension; left until later, getSession() could go on handing
    // out the old copy while the removals run.
    m_session.reset();
    co_await clearCachedUser();
}

// Touches storage only; m_session and the epoch stay as they are, which matters to refresh(), its
// other caller.
QCoro::Task<> CognitoUser::clearCachedUser()
{
    auto &storage = *m_pool->storage;
    // Must stay in step with the names keep() writes and getSession() reads: a name added there
    // but not here would survive a sign-out.
    const QStringList names{QStringLiteral("idToken"), QStringLiteral("accessToken"), QStringLiteral("refreshToken"),
                            QStringLiteral("clockDrift")};
    for (const QString &name : names)
        co_await storage.removeItem(key(name));
    co_await storage.removeItem(SessionStorage::lastUserKey(m_pool->clientId));
}
