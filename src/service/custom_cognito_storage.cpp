/*
 * Stores JSON values under string keys, split between two stores. The key's ending alone decides
 * whether a value goes to the secret store or to the preferences, and reading, writing and
 * removing all ask the same test. Values are written as JSON text and parsed again on the way out.
 */
#include "custom_cognito_storage.h"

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
    const QJsonDocument doc = QJsonDocument::fromJson((QLatin1Char('[') + text + QLatin1Char(']')).toUtf8(), &error);
    // Exactly one value must come out: empty text gives an empty array and "1,2" gives two
    // elements, and both are refused.
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().first();
}
} // namespace

CustomCognitoStorage::CustomCognitoStorage(std::shared_ptr<PreferencesStore> preferences,
                                           std::shared_ptr<SecretStore> secrets)
    : m_preferences(std::move(preferences)), m_secrets(std::move(secrets))
{
}

bool CustomCognitoStorage::isSecretKey(const QString &key)
{
    // Changing these endings moves where a key is looked up, so values already stored on the other
    // side would no longer be found.
    return key.endsWith(QLatin1String(".idToken")) || key.endsWith(QLatin1String(".accessToken"))
        || key.endsWith(QLatin1String(".refreshToken"));
}

QString CustomCognitoStorage::lastUserKey(const QString &clientId)
{
    return QStringLiteral("CognitoIdentityServiceProvider.%1.LastAuthUser").arg(clientId);
}

QString CustomCognitoStorage::userKey(const QString &clientId, const QString &user, const QString &name)
{
    // Fills all three places in one pass, so a user name containing "%3" is not itself replaced.
    return QStringLiteral("CognitoIdentityServiceProvider.%1.%2.%3").arg(clientId, user, name);
}

QString CustomCognitoStorage::identityIdKey(const QString &identityPoolId)
{
    return QStringLiteral("aws.cognito.identity-id.") + identityPoolId;
}

QCoro::Task<std::optional<QJsonValue>> CustomCognitoStorage::getItem(QString key)
{
    std::optional<QString> text;
    if (isSecretKey(key))
        text = co_await m_secrets->read(key);
    else
        text = m_preferences->getString(key);
    if (!text)
        co_return std::nullopt;
    const auto value = decode(*text);
    // Logs the key but not the text, which may be a token.
    if (!value)
        qCCritical(lcCognitoStorage) << "Error parsing shared preferences item into json" << "(key" << key << ")";
    co_return value;
}

QCoro::Task<std::optional<QJsonValue>> CustomCognitoStorage::setItem(QString key, QJsonValue value)
{
    const QString text = QString::fromUtf8(OrderedJson(value).toJson());
    if (isSecretKey(key))
        co_await m_secrets->write(key, text);
    else
        m_preferences->setString(key, text);
    // Reads the value back, so the caller gets what the store now holds rather than an echo of its
    // argument.
    co_return co_await getItem(key);
}

QCoro::Task<std::optional<QJsonValue>> CustomCognitoStorage::removeItem(QString key)
{
    // Read before the removal, because this value is what the caller gets back.
    const auto value = co_await getItem(key);
    if (!value)
        co_return std::nullopt;
    if (isSecretKey(key))
        co_await m_secrets->remove(key);
    else
        m_preferences->remove(key);
    co_return value;
}
