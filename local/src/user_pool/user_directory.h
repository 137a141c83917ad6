#pragma once

#include <QMap>
#include <QString>

#include <functional>
#include <optional>

class SqlSession;
class Store;

// One account of the user pool. Passwords are never kept: only the SRP salt and verifier.
struct UserRecord
{
    QString sub;      // immutable UUID, the tokens' "sub"
    QString username; // the e-mail address as signed up; also USER_ID_FOR_SRP
    bool confirmed = false;
    QString saltHex;
    QString verifierHex;
    QMap<QString, QString> attributes; // email, email_verified, preferred_username, custom:*
};

enum class CodeKind
{
    ConfirmSignUp,
    ForgotPassword
};

enum class CodeCheck
{
    Accepted,
    Missing,
    Expired,
    Mismatch
};

// The accounts, their attributes and their pending one-time codes, in the store.
class UserDirectory
{
public:
    explicit UserDirectory(Store &store);

    std::optional<UserRecord> findByUsername(const QString &username) const; // any letter case
    std::optional<UserRecord> findBySub(const QString &sub) const;

    // Inserts the account, with its first code when one is given, in one transaction.
    // false when the user name is taken (whatever its letter case).
    struct NewCode
    {
        QString code;
        qint64 expiresAt = 0;
    };
    bool create(const UserRecord &user, const std::optional<NewCode> &code);

    // Replaces any earlier code of that kind.
    void setCode(const QString &sub, CodeKind kind, const NewCode &code);
    // Checks a code; when it is accepted, deletes it and runs onAccepted in the same
    // transaction (confirm the account, set the new verifier).
    CodeCheck useCode(const QString &sub, CodeKind kind, const QString &code, qint64 now,
                      const std::function<void(SqlSession &)> &onAccepted);

    static void markConfirmed(SqlSession &s, const QString &sub);
    static void setVerifier(SqlSession &s, const QString &sub, const QString &saltHex,
                            const QString &verifierHex);

    // Sets every attribute (an empty value removes it), in one transaction.
    void updateAttributes(const QString &sub, const QMap<QString, QString> &changes);
    // For values the server maintains itself (custom:storage_used_bytes).
    void setServerAttribute(const QString &sub, const QString &name, const QString &value);

    static QStringList schema();
    static QString kindName(CodeKind kind); // "confirm_sign_up" / "forgot_password"

private:
    std::optional<UserRecord> find(const QString &query, const QString &value) const;

    Store &m_store;
};
