/*
 * Turns an ID token, or none for a guest, into temporary AWS credentials with two calls: GetId
 * gives an identity id and GetCredentialsForIdentity the keys for it. get() hands out what it
 * holds while user and expiry fit, and otherwise runs fetch(), which gets the id from
 * identityId(). The id is remembered in storage, the keys only in memory. A fetch checks its epoch
 * before it changes either, so one overtaken by clear() ends in SessionError.
 */
#include "credentials.h"

#include "cognito_session.h"
#include "cognito_user.h"
#include "core/clock.h"
#include "core/logging.h"
#include "session_storage.h"

namespace {
// Compares logins by "sub" rather than by token text: a renewed ID token has new text but the same
// subject, so the held credentials stay usable.
QString subjectOf(const std::optional<QString> &idToken)
{
    if (!idToken)
        return {};
    try {
        return CognitoJwt(*idToken).claims().value(QStringLiteral("sub")).toString();
    } catch (const TokenError &) {
        return *idToken; // still distinguishes this login from any other
    }
}

// Only these codes make fetch() forget the remembered id and try again; any other goes straight to
// the caller.
bool isStaleIdentity(const CognitoError &e)
{
    return e.code() == QLatin1String("NotAuthorizedException") || e.code() == QLatin1String("ResourceNotFoundException");
}
} // namespace

CognitoCredentialsHolder::CognitoCredentialsHolder(QString identityPoolId, QString loginProvider,
                                                   std::shared_ptr<AwsJsonClient> identityApi,
                                                   std::shared_ptr<SessionStorage> storage,
                                                   std::shared_ptr<Clock> clock, std::shared_ptr<SessionGeneration> epoch)
    : m_identityPoolId(std::move(identityPoolId)), m_loginProvider(std::move(loginProvider)),
      m_api(std::move(identityApi)), m_storage(std::move(storage)), m_clock(std::move(clock)),
      m_epoch(std::move(epoch))
{
}

QString CognitoCredentialsHolder::identityKey(const QJsonObject &logins) const
{
    return logins.isEmpty() ? SessionStorage::guestIdentityIdKey(m_identityPoolId)
                            : SessionStorage::identityIdKey(m_identityPoolId);
}

void CognitoCredentialsHolder::dropIfChanged(quint64 epoch) const
{
    if (m_epoch->current() != epoch)
        throw SessionError("Signed out or signed in again while credentials were being fetched");
}

QCoro::Task<AwsCredentials> CognitoCredentialsHolder::get(std::optional<QString> idToken)
{
    const QString subject = subjectOf(idToken);
    const qint64 nowMs = m_clock->now().toMSecsSinceEpoch();
    // With exactly 60000 ms left the held credentials are still used; with 59999 ms they are
    // fetched again.
    if (m_credentials && m_heldFor == subject && m_credentials->expirationMillis - nowMs >= 60'000)
        co_return AwsCredentials(*m_credentials); // a copy: QCoro moves from a returned lvalue
    const quint64 epoch = m_epoch->current();
    AwsCredentials fetched = co_await fetch(idToken, epoch);
    // Needed although identityId() checks too: the credentials call comes after that check and may
    // be overtaken itself. Nothing suspends between here and the two assignments, so keys and
    // subject always change together.
    dropIfChanged(epoch);
    m_credentials = fetched;
    m_heldFor = subject;
    co_return fetched;
}

QCoro::Task<AwsCredentials> CognitoCredentialsHolder::fetch(std::optional<QString> idToken, quint64 epoch)
{
    QJsonObject logins;
    if (idToken)
        logins.insert(m_loginProvider, *idToken);

    // The first round may use the remembered id; the second always asks GetId, and its failure is
    // final.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool allowCached = attempt == 0;
        // Kept outside the handler because co_await is not allowed inside a catch block and the
        // removal below needs it.
        std::optional<CognitoError> failure;
        const QString id = co_await identityId(logins, allowCached, epoch);
        QJsonObject request{{QStringLiteral("IdentityId"), id}};
        if (!logins.isEmpty())
            request.insert(QStringLiteral("Logins"), logins);
        try {
            const QJsonObject answer = co_await m_api->call(QStringLiteral("GetCredentialsForIdentity"), request);
            const QJsonObject credentials = answer.value(QStringLiteral("Credentials")).toObject();
            AwsCredentials result;
            result.accessKeyId = credentials.value(QStringLiteral("AccessKeyId")).toString();
            result.secretAccessKey = credentials.value(QStringLiteral("SecretKey")).toString();
            result.sessionToken = credentials.value(QStringLiteral("SessionToken")).toString();
            // The answer counts in seconds, possibly with a fraction: 1000.5 becomes 1000500 ms.
            result.expirationMillis = qint64(credentials.value(QStringLiteral("Expiration")).toDouble() * 1000);
            result.identityId = answer.value(QStringLiteral("IdentityId")).toString(id);
            if (result.accessKeyId.isEmpty() || result.secretAccessKey.isEmpty())
                throw CognitoError(CognitoError::invalidResponseCode,
                                   QStringLiteral("GetCredentialsForIdentity answered without credentials"));
            co_return result;
        } catch (const CognitoError &e) {
            failure = e;
        }
        // A remembered identity that no longer fits this login: ask for a fresh one once.
        if (!allowCached || !isStaleIdentity(*failure))
            throw *failure;
        qCInfo(lcCognito) << "The remembered identity was refused; asking for a new one";
        // After a change of user the entry may already be the new login's and must not be removed.
        dropIfChanged(epoch);
        // Removed before the retry, so that the refused id is not left behind if GetId then fails.
        co_await m_storage->removeItem(identityKey(logins));
    }
    throw CognitoError(CognitoError::invalidResponseCode, QStringLiteral("No credentials")); // not reached
}

QCoro::Task<QString> CognitoCredentialsHolder::identityId(QJsonObject logins, bool allowCached, quint64 epoch)
{
    const QString key = identityKey(logins);
    if (allowCached) {
        const auto cached = co_await m_storage->getItem(key);
        if (cached && cached->isString() && !cached->toString().isEmpty())
            co_return cached->toString();
    }
    QJsonObject request{{QStringLiteral("IdentityPoolId"), m_identityPoolId}};
    if (!logins.isEmpty())
        request.insert(QStringLiteral("Logins"), logins);
    const QJsonObject answer = co_await m_api->call(QStringLiteral("GetId"), request);
    const QString id = answer.value(QStringLiteral("IdentityId")).toString();
    if (id.isEmpty())
        throw CognitoError(CognitoError::invalidResponseCode, QStringLiteral("GetId answered without an identity"));
    // GetId may have taken long enough for a sign-out; without this check the old user's identity
    // would be stored after clear() removed it.
    dropIfChanged(epoch);
    co_await m_storage->setItem(key, id);
    co_return id;
}

QCoro::Task<> CognitoCredentialsHolder::clear()
{
    // Advanced before the first suspension, so that fetches still under way fail their next check
    // instead of storing their result after the removal.
    m_epoch->advance();
    m_credentials.reset();
    m_heldFor.clear();
    // Only the signed-in user's entry goes; the guest identity is kept for further use.
    co_await m_storage->removeItem(SessionStorage::identityIdKey(m_identityPoolId));
}
