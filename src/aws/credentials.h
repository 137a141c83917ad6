#pragma once

#include "aws_json_client.h"
#include "signing/sigv4.h"

#include <QCoroTask>
#include <memory>
#include <optional>

class Clock;
class SessionStorage;
class SessionGeneration;

// Temporary AWS credentials from the Cognito identity pool, for a signed-in user (their
// ID token as login) or a guest. Credentials are fetched again only when there are none
// for that identity or less than 60 seconds of them remain. The signed-in user's identity
// id is kept in the session storage under "aws.cognito.identity-id." + pool, a guest's
// under the same name + ".guest": events sent while signed out never ask with the last
// user's identity (which the pool refuses without that user's login). A fetch that began before
// clear() or a change of the signed-in user is dropped: neither its keys nor its
// identity id are kept, and the caller gets SessionError.
class CognitoCredentialsHolder
{
public:
    CognitoCredentialsHolder(QString identityPoolId, QString loginProvider, std::shared_ptr<AwsJsonClient> identityApi,
                             std::shared_ptr<SessionStorage> storage, std::shared_ptr<Clock> clock,
                             std::shared_ptr<SessionGeneration> epoch);

    // idToken empty: a guest. Throws CognitoError.
    QCoro::Task<AwsCredentials> get(std::optional<QString> idToken);
    // Forgets the credentials and the stored identity id.
    QCoro::Task<> clear();

    const std::optional<AwsCredentials> &current() const { return m_credentials; }

private:
    QCoro::Task<AwsCredentials> fetch(std::optional<QString> idToken, quint64 epoch);
    QCoro::Task<QString> identityId(QJsonObject logins, bool allowCached, quint64 epoch);
    void dropIfChanged(quint64 epoch) const;
    QString identityKey(const QJsonObject &logins) const;

    QString m_identityPoolId;
    QString m_loginProvider;
    std::shared_ptr<AwsJsonClient> m_api;
    std::shared_ptr<SessionStorage> m_storage;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<SessionGeneration> m_epoch;
    std::optional<AwsCredentials> m_credentials;
    QString m_heldFor; // "sub" of the user they were fetched for; empty for a guest
};
