#include "cognito_session.h"

#include <QJsonDocument>

CognitoJwt::CognitoJwt(QString token) : m_text(std::move(token))
{
    const QStringList parts = m_text.split(QLatin1Char('.'));
    if (parts.size() != 3 || parts.at(1).isEmpty())
        throw TokenError("The token is not a JWT");
    QByteArray payload;
    const auto decoded = QByteArray::fromBase64Encoding(
        parts.at(1).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw TokenError("The token's payload is not Base64url");
    const QJsonDocument doc = QJsonDocument::fromJson(*decoded);
    if (!doc.isObject())
        throw TokenError("The token's payload is not a JSON object");
    m_claims = doc.object();
}

qint64 CognitoJwt::expiration() const
{
    return qint64(m_claims.value(QStringLiteral("exp")).toDouble());
}

qint64 CognitoJwt::issuedAt() const
{
    return qint64(m_claims.value(QStringLiteral("iat")).toDouble());
}

bool CognitoSession::isValid(const QDateTime &now) const
{
    const qint64 adjusted = now.toSecsSinceEpoch() - clockDrift;
    return adjusted < accessToken.expiration() && adjusted < idToken.expiration();
}

qint64 CognitoSession::driftAt(const QDateTime &now, const CognitoJwt &idToken, const CognitoJwt &accessToken)
{
    return now.toSecsSinceEpoch() - qMin(accessToken.issuedAt(), idToken.issuedAt());
}
