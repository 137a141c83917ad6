/*
 * Makes one confirmed account with a generated password, and keeps that password in a JSON file so
 * later starts can find it again. The outcome rests on two checks: whether the file names this
 * email, and whether the directory has the user. Both together return the saved account, a user
 * without a matching file is left alone, and otherwise the account is created, reusing a saved
 * password if there is one.
 */
#include "demo_account.h"

#include "atomic_file.h"
#include "random_text.h"
#include "user_directory.h"
#include "user_pool_api.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

// Draws 16 characters until one draw has an upper-case letter, a lower-case letter and a digit.
// The alphabet has no I, O, l, 0 or 1, which are easily misread. The limit prevents an endless
// loop.
QString generatedPassword()
{
    const QString alphabet = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString candidate = RandomText::fromAlphabet(alphabet, 16);
        const auto has = [&](auto test) { return std::any_of(candidate.begin(), candidate.end(), test); };
        if (has([](QChar c) { return c.isUpper(); }) && has([](QChar c) { return c.isLower(); }) &&
            has([](QChar c) { return c.isDigit(); }))
            return candidate;
    }
    throw std::runtime_error("cannot generate a demo password");
}

// A missing file, broken JSON or an empty field all count as no saved account.
std::optional<std::pair<QString, QString>> savedAccount(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    const QString email = saved.value(QStringLiteral("email")).toString();
    const QString password = saved.value(QStringLiteral("password")).toString();
    if (email.isEmpty() || password.isEmpty())
        return std::nullopt;
    return std::make_pair(email, password);
}

void announce(const DemoAccount &account, const QString &path)
{
    std::printf("korvel-local demo account: %s password: %s (saved in %s)\n",
                account.email.toUtf8().constData(), account.password.toUtf8().constData(),
                QDir::toNativeSeparators(path).toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

std::optional<DemoAccount> seedDemoAccount(const QString &dataDir, const QString &email,
                                           UserPoolApi &userPool, const UserDirectory &users)
{
    const QString path = QDir(dataDir).filePath(QStringLiteral("demo-account.json"));
    const auto saved = savedAccount(path);
    // Also guards saved->second below, which is read only when this is true.
    const bool ours = saved && saved->first.compare(email, Qt::CaseInsensitive) == 0;
    const auto existing = users.findByUsername(email);
    if (existing) {
        if (!ours) {
            std::printf("korvel-local: an account for %s already exists; --seed-demo leaves it "
                        "as it is\n",
                        email.toUtf8().constData());
            std::fflush(stdout);
            return std::nullopt;
        }
        // The last field is false for an account found and true for one just made; only the latter
        // is announced.
        return DemoAccount{existing->username, saved->second, existing->sub, false};
    }
    // The file is written before the account, so a crash in between cannot lose the password.
    const QString password = ours ? saved->second : generatedPassword();
    // After a crash that left the file but no account, the saved password is used as it is.
    if (!ours)
        AtomicFile::write(path,
                          QJsonDocument(QJsonObject{{QStringLiteral("email"), email},
                                                    {QStringLiteral("password"), password}})
                              .toJson(),
                          true);
    const auto user = userPool.createConfirmedAccount(
        email, password, {{QStringLiteral("preferred_username"), QStringLiteral("Demo reader")}});
    if (!user)
        throw std::runtime_error("the demo account could not be created");
    DemoAccount account{user->username, password, user->sub, true};
    announce(account, path);
    return account;
}
