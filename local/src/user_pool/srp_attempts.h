#pragma once

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

// USER_SRP_AUTH sign-ins between InitiateAuth and RespondToAuthChallenge. The SECRET_BLOCK
// handed to the client is random and only names the attempt; the values stay here, in
// memory, and an attempt can be answered once and only for a few minutes.
class SrpAttempts
{
public:
    struct Attempt
    {
        QString sub;
        QString userIdForSrp;
        QString aHex;
        QString privateBHex;
        QString publicBHex;
        qint64 createdAt = 0;
    };

    static constexpr qint64 kMaxAgeSeconds = 180;

    // Stores the attempt and gives its SECRET_BLOCK (Base64).
    QString add(Attempt attempt);
    // Removes and gives the attempt; none when unknown, already used or too old.
    std::optional<Attempt> take(const QString &secretBlock, qint64 nowSeconds);

private:
    void prune(qint64 nowSeconds);

    std::mutex m_mutex;
    QHash<QString, Attempt> m_attempts;
};
