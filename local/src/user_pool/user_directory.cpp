/*
 * Keeps users, their attributes and their pending codes in three tables joined by sub. Lookups
 * gather a user and its attributes into one UserRecord. Changes run inside m_store.write, and
 * useCode hands its open SqlSession to a callback, so that markConfirmed or setVerifier can work
 * in the same write as the code's removal. Codes are stored only as hashes.
 */
#include "user_directory.h"

#include "store.h"

#include <QCryptographicHash>
#include <QDateTime>

namespace {

// Mixing in the user and the kind ties a code to one purpose: "123456" hashed as
// sub:forgot_password:123456 does not match the hash of the same digits for confirm_sign_up, or
// for another user.
QString codeHash(const QString &sub, CodeKind kind, const QString &code)
{
    const QString text = sub + u':' + UserDirectory::kindName(kind) + u':' + code;
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

// An empty value removes the row, and removing an absent attribute does nothing. The upsert
// depends on the (sub, name) primary key.
void writeAttribute(SqlSession &s, const QString &sub, const QString &name, const QString &value)
{
    if (value.isEmpty()) {
        s.exec(QStringLiteral("DELETE FROM user_attributes WHERE sub = ? AND name = ?"), {sub, name});
        return;
    }
    s.exec(QStringLiteral("INSERT INTO user_attributes (sub, name, value) VALUES (?, ?, ?) "
                          "ON CONFLICT (sub, name) DO UPDATE SET value = excluded.value"),
           {sub, name, value});
}

} // namespace

UserDirectory::UserDirectory(Store &store) : m_store(store)
{
    m_store.ensureSchema(schema());
}

// IF NOT EXISTS leaves an existing table as it is, so editing a column here does not change
// databases already created. NOCASE makes "Ann" and "ann" the same username, both for the UNIQUE
// rule and in WHERE username = ?. The (sub, kind) key allows one pending code per user and kind.
QStringList UserDirectory::schema()
{
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS users ("
                       " sub TEXT PRIMARY KEY,"
                       " username TEXT NOT NULL UNIQUE COLLATE NOCASE,"
                       " confirmed INTEGER NOT NULL,"
                       " salt_hex TEXT NOT NULL,"
                       " verifier_hex TEXT NOT NULL,"
                       " created_at INTEGER NOT NULL,"
                       " updated_at INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS user_attributes ("
                       " sub TEXT NOT NULL REFERENCES users (sub) ON DELETE CASCADE,"
                       " name TEXT NOT NULL,"
                       " value TEXT NOT NULL,"
                       " PRIMARY KEY (sub, name))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS user_codes ("
                       " sub TEXT NOT NULL REFERENCES users (sub) ON DELETE CASCADE,"
                       " kind TEXT NOT NULL,"
                       " code_hash TEXT NOT NULL,"
                       " expires_at INTEGER NOT NULL,"
                       " PRIMARY KEY (sub, kind))"),
    };
}

// These names are stored in user_codes and also enter codeHash, so renaming one makes pending
// codes of that kind unusable.
QString UserDirectory::kindName(CodeKind kind)
{
    return kind == CodeKind::ConfirmSignUp ? QStringLiteral("confirm_sign_up")
                                           : QStringLiteral("forgot_password");
}

std::optional<UserRecord> UserDirectory::findByUsername(const QString &username) const
{
    return find(QStringLiteral("SELECT sub, username, confirmed, salt_hex, verifier_hex "
                               "FROM users WHERE username = ?"),
                username);
}

std::optional<UserRecord> UserDirectory::findBySub(const QString &sub) const
{
    return find(QStringLiteral("SELECT sub, username, confirmed, salt_hex, verifier_hex "
                               "FROM users WHERE sub = ?"),
                sub);
}

// The query must take one parameter and select the five columns read below. Attributes are then
// fetched by the sub found in the row, not by the value searched for.
std::optional<UserRecord> UserDirectory::find(const QString &query, const QString &value) const
{
    return m_store.read([&](SqlSession &s) -> std::optional<UserRecord> {
        const auto row = s.row(query, {value});
        if (!row)
            return std::nullopt;
        UserRecord user;
        user.sub = row->value(QStringLiteral("sub")).toString();
        user.username = row->value(QStringLiteral("username")).toString();
        user.confirmed = row->value(QStringLiteral("confirmed")).toInt() != 0;
        user.saltHex = row->value(QStringLiteral("salt_hex")).toString();
        user.verifierHex = row->value(QStringLiteral("verifier_hex")).toString();
        for (const auto &attribute :
             s.rows(QStringLiteral("SELECT name, value FROM user_attributes WHERE sub = ?"), {user.sub}))
            user.attributes.insert(attribute.value(QStringLiteral("name")).toString(),
                                   attribute.value(QStringLiteral("value")).toString());
        return user;
    });
}

bool UserDirectory::create(const UserRecord &user, const std::optional<NewCode> &code)
{
    return m_store.write([&](SqlSession &s) {
        // Checked in the same write as the insert, so a taken name gives false instead of a
        // constraint error. The comparison ignores case, as the column does.
        if (s.row(QStringLiteral("SELECT 1 FROM users WHERE username = ?"), {user.username}))
            return false;
        const qint64 t = now();
        // The user row goes in first because the attribute and code rows refer to it.
        s.exec(QStringLiteral("INSERT INTO users (sub, username, confirmed, salt_hex, "
                              "verifier_hex, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
               {user.sub, user.username, user.confirmed ? 1 : 0, user.saltHex, user.verifierHex, t, t});
        for (auto it = user.attributes.begin(); it != user.attributes.end(); ++it)
            writeAttribute(s, user.sub, it.key(), it.value());
        // Without a code nothing is stored, and a later useCode for this kind reports Missing
        // until setCode adds one.
        if (code)
            s.exec(QStringLiteral("INSERT INTO user_codes (sub, kind, code_hash, expires_at) "
                                  "VALUES (?, ?, ?, ?)"),
                   {user.sub, kindName(CodeKind::ConfirmSignUp),
                    codeHash(user.sub, CodeKind::ConfirmSignUp, code->code), code->expiresAt});
        return true;
    });
}

// Replaces a pending code of the same kind together with its expiry, so the earlier code stops
// working at once.
void UserDirectory::setCode(const QString &sub, CodeKind kind, const NewCode &code)
{
    m_store.write([&](SqlSession &s) {
        s.exec(QStringLiteral("INSERT INTO user_codes (sub, kind, code_hash, expires_at) "
                              "VALUES (?, ?, ?, ?) ON CONFLICT (sub, kind) DO UPDATE SET "
                              "code_hash = excluded.code_hash, expires_at = excluded.expires_at"),
               {sub, kindName(kind), codeHash(sub, kind, code.code), code.expiresAt});
    });
}

// Expiry is tested before the code itself, so a wrong code sent too late gives Expired, not
// Mismatch. A code expiring at 1000 is already expired when at is 1000. Expired and Mismatch leave
// the row in place; only acceptance deletes it.
CodeCheck UserDirectory::useCode(const QString &sub, CodeKind kind, const QString &code, qint64 at,
                                 const std::function<void(SqlSession &)> &onAccepted)
{
    return m_store.write([&](SqlSession &s) {
        const auto row = s.row(QStringLiteral("SELECT code_hash, expires_at FROM user_codes "
                                              "WHERE sub = ? AND kind = ?"),
                               {sub, kindName(kind)});
        if (!row)
            return CodeCheck::Missing;
        if (row->value(QStringLiteral("expires_at")).toLongLong() <= at)
            return CodeCheck::Expired;
        if (row->value(QStringLiteral("code_hash")).toString() != codeHash(sub, kind, code))
            return CodeCheck::Mismatch;
        s.exec(QStringLiteral("DELETE FROM user_codes WHERE sub = ? AND kind = ?"), {sub, kindName(kind)});
        // Runs only for an accepted code and must use the session it is given, so that its changes
        // belong to this write.
        onAccepted(s);
        return CodeCheck::Accepted;
    });
}

// Sets the account flag and the email_verified attribute together. The text must be exactly
// "true", since TokenService compares against it when building the ID token.
void UserDirectory::markConfirmed(SqlSession &s, const QString &sub)
{
    s.exec(QStringLiteral("UPDATE users SET confirmed = 1, updated_at = ? WHERE sub = ?"), {now(), sub});
    writeAttribute(s, sub, QStringLiteral("email_verified"), QStringLiteral("true"));
}

// Salt and verifier change together because an SRP verifier is computed from its salt; a new one
// beside an old one would make sign-in fail.
void UserDirectory::setVerifier(SqlSession &s, const QString &sub, const QString &saltHex,
                                const QString &verifierHex)
{
    s.exec(QStringLiteral("UPDATE users SET salt_hex = ?, verifier_hex = ?, updated_at = ? "
                          "WHERE sub = ?"),
           {saltHex, verifierHex, now(), sub});
}

// Attributes absent from the map stay unchanged, and an empty value deletes its attribute. Names
// are not checked here, so client input has to pass AttributeRules::clientWritable first.
// updated_at moves even when the map is empty.
void UserDirectory::updateAttributes(const QString &sub, const QMap<QString, QString> &changes)
{
    m_store.write([&](SqlSession &s) {
        for (auto it = changes.begin(); it != changes.end(); ++it)
            writeAttribute(s, sub, it.key(), it.value());
        s.exec(QStringLiteral("UPDATE users SET updated_at = ? WHERE sub = ?"), {now(), sub});
    });
}

// Follows the same path as a client change, so an empty value removes the attribute here too.
void UserDirectory::setServerAttribute(const QString &sub, const QString &name, const QString &value)
{
    updateAttributes(sub, {{name, value}});
}
