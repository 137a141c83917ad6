/*
 * Keeps session entries as JSON text in one of two stores, chosen by the ending of the key. A
 * token whose removal failed is listed by key in the preferences: getItem then hides it, setItem
 * takes it off the list with a new value, and finishPendingRemovals tries the removal again. The
 * list has to survive a restart, so it lives in the preferences and not in memory.
 */
#include "keyring_session_storage.h"

#include "core/logging.h"
#include "core/ordered_json.h"
#include "core/preferences_store.h"
#include "secret_store.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
std::optional<QJsonValue> decode(const QString &text)
{
    // JSON text of any value: wrap it so that scalars parse too.
    QJsonParseError error{};
    // The stored text "abc", quotes included, becomes ["abc"] and gives the string abc. Empty text
    // gives no element and 1,2 gives two, so the size check refuses both although the wrapped text
    // parses.
    const QJsonDocument doc = QJsonDocument::fromJson((QLatin1Char('[') + text + QLatin1Char(']')).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().first();
}
} // namespace

KeyringSessionStorage::KeyringSessionStorage(std::shared_ptr<PreferencesStore> preferences,
                                           std::shared_ptr<SecretStore> secrets)
    : m_preferences(std::move(preferences)), m_secrets(std::move(secrets))
{
}

bool KeyringSessionStorage::isSecretKey(const QString &key)
{
    return key.endsWith(QLatin1String(".idToken")) || key.endsWith(QLatin1String(".accessToken"))
        || key.endsWith(QLatin1String(".refreshToken"));
}

QString KeyringSessionStorage::pendingRemovalsKey()
{
    return QStringLiteral("korvel.secretsToRemove");
}

QStringList KeyringSessionStorage::pendingRemovals() const
{
    const auto text = m_preferences->getString(pendingRemovalsKey());
    if (!text)
        return {};
    QStringList keys;
    // Text that does not parse gives a document with an empty array, so a damaged list counts as
    // nothing pending.
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
    for (const QJsonValue &value : doc.array())
        keys.append(value.toString());
    return keys;
}

void KeyringSessionStorage::setPendingRemovals(const QStringList &keys)
{
    if (keys.isEmpty()) {
        m_preferences->remove(pendingRemovalsKey());
        return;
    }
    m_preferences->setString(pendingRemovalsKey(),
                             QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact)));
}

QCoro::Task<> KeyringSessionStorage::finishPendingRemovals()
{
    const QStringList pending = pendingRemovals();
    QStringList left;
    for (const QString &key : pending) {
        const bool removed = co_await m_secrets->remove(key);
        if (!removed)
            left.append(key);
    }
    // Keys that failed again stay in their order, so the lists are equal only when nothing was
    // removed, and then no write is needed.
    if (left != pending)
        setPendingRemovals(left);
}

QCoro::Task<std::optional<QJsonValue>> KeyringSessionStorage::getItem(QString key)
{
    std::optional<QString> text;
    if (isSecretKey(key) && pendingRemovals().contains(key))
        co_return std::nullopt; // left over from a sign-out: never restored
    if (isSecretKey(key))
        text = co_await m_secrets->read(key);
    else
        text = m_preferences->getString(key);
    if (!text)
        co_return std::nullopt;
    const auto value = decode(*text);
    if (!value)
        qCCritical(lcCognitoStorage) << "Error parsing shared preferences item into json" << "(key" << key << ")";
    co_return value;
}

QCoro::Task<std::optional<QJsonValue>> KeyringSessionStorage::setItem(QString key, QJsonValue value)
{
    const QString text = QString::fromUtf8(OrderedJson(value).toJson());
    if (isSecretKey(key)) {
        co_await m_secrets->write(key, text);
        // The key must leave the list once the new token is written: otherwise getItem would go on
        // hiding it and the next finishPendingRemovals would delete it. If the write throws, the
        // old token stays listed.
        if (QStringList pending = pendingRemovals(); pending.removeAll(key) > 0)
            setPendingRemovals(pending);
    }
    else
        m_preferences->setString(key, text);
    // Read back from the store and not echoed, so the caller gets what a later getItem would give.
    co_return co_await getItem(key);
}

QCoro::Task<std::optional<QJsonValue>> KeyringSessionStorage::removeItem(QString key)
{
    // Read first, because the old value is the result. For a token already on the list this gives
    // nothing, yet the removal below is still tried.
    const auto value = co_await getItem(key);
    if (isSecretKey(key)) {
        const bool removed = co_await m_secrets->remove(key);
        if (!removed) {
            QStringList pending = pendingRemovals();
            if (!pending.contains(key))
                setPendingRemovals(pending << key);
        }
        co_return value;
    }
    if (!value)
        co_return std::nullopt;
    m_preferences->remove(key);
    co_return value;
}
