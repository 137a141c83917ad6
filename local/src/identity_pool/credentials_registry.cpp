/*
 * Keeps the temporary credentials of the identity pool in a SQL table with one row per access key
 * id. issue() makes and stores a new set, and find() and sessionTokenMatches() look the row up
 * again by that id. The secret key is stored as it is because find() has to hand it back, while
 * the session token leaves only in the result of issue() and is kept as a hash. Neither lookup
 * compares the expiry with the clock, so callers do that with the expiration that find() returns.
 */
#include "credentials_registry.h"

#include "random_text.h"
#include "store.h"

#include <signing/srp.h>

#include <QCryptographicHash>
#include <QDateTime>

namespace {

// Hex digits are plain ASCII, so the digest fits a TEXT column and survives the conversions
// between QString and Latin-1 in issue() and sessionTokenMatches().
QByteArray tokenHash(const QString &sessionToken)
{
    return QCryptographicHash::hash(sessionToken.toUtf8(), QCryptographicHash::Sha256).toHex();
}

} // namespace

CredentialsRegistry::CredentialsRegistry(Store &store, qint64 lifetimeSeconds)
    : m_store(store), m_lifetime(lifetimeSeconds)
{
    m_store.ensureSchema({
        QStringLiteral("CREATE TABLE IF NOT EXISTS credentials ("
                       " access_key_id TEXT PRIMARY KEY,"
                       " secret_key TEXT NOT NULL,"
                       " session_token_hash TEXT NOT NULL,"
                       " identity_id TEXT NOT NULL,"
                       " authenticated INTEGER NOT NULL,"
                       " sub TEXT,"
                       " expires_at INTEGER NOT NULL)"),
    });
}

TemporaryCredentials CredentialsRegistry::issue(const QString &identityId, bool authenticated,
                                                const QString &sub)
{
    TemporaryCredentials c;
    c.accessKeyId = QStringLiteral("ASIA") + RandomText::upperAlnum(16);
    c.secretKey = RandomText::fromAlphabet(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"), 40);
    c.sessionToken = RandomText::base64(240);
    // One clock reading serves both the expiry and the clean-up. With a lifetime of 3600, a key
    // issued at 1000000 expires at 1003600, and its row goes with the first issue() after 1090000.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    c.expiration = now + m_lifetime;
    c.identityId = identityId;
    c.authenticated = authenticated;
    // A guest carries no sub, whatever the caller passed. The empty text is stored as NULL below
    // and reads back as empty in find().
    c.sub = authenticated ? sub : QString();
    m_store.write([&](SqlSession &s) {
        // Keys expired for a day are of no use to anyone any more.
        s.exec(QStringLiteral("DELETE FROM credentials WHERE expires_at < ?"), {now - 86400});
        s.exec(QStringLiteral("INSERT INTO credentials (access_key_id, secret_key, "
                              "session_token_hash, identity_id, authenticated, sub, expires_at) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?)"),
               {c.accessKeyId, c.secretKey, QString::fromLatin1(tokenHash(c.sessionToken)), c.identityId,
                c.authenticated ? 1 : 0, c.sub.isEmpty() ? QVariant() : QVariant(c.sub), c.expiration});
    });
    return c;
}

std::optional<TemporaryCredentials> CredentialsRegistry::find(const QString &accessKeyId) const
{
    const auto row = m_store.read([&](SqlSession &s) {
        return s.row(QStringLiteral("SELECT secret_key, identity_id, authenticated, sub, "
                                    "expires_at FROM credentials WHERE access_key_id = ?"),
                     {accessKeyId});
    });
    // No row means that the key was never issued or that issue() has already cleaned it up.
    if (!row)
        return std::nullopt;
    TemporaryCredentials c;
    c.accessKeyId = accessKeyId;
    c.secretKey = row->value(QStringLiteral("secret_key")).toString();
    c.identityId = row->value(QStringLiteral("identity_id")).toString();
    c.authenticated = row->value(QStringLiteral("authenticated")).toInt() != 0;
    c.sub = row->value(QStringLiteral("sub")).toString();
    c.expiration = row->value(QStringLiteral("expires_at")).toLongLong();
    return c;
}

bool CredentialsRegistry::sessionTokenMatches(const QString &accessKeyId, const QString &sessionToken) const
{
    const auto stored = m_store.read([&](SqlSession &s) {
        return s.row(QStringLiteral("SELECT session_token_hash FROM credentials "
                                    "WHERE access_key_id = ?"),
                     {accessKeyId});
    });
    if (!stored)
        return false;
    // Both sides are lower-case hex digests, so the token itself is never needed from the table.
    return Srp::constantTimeEquals(stored->value(QStringLiteral("session_token_hash")).toString().toLatin1(),
                                   tokenHash(sessionToken));
}
