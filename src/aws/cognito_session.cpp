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

namespace {
// A token is used only while it has a few seconds left, so that it does not expire on its
// way to the server (a fifth of its lifetime for very short-lived ones).
bool usableAt(const CognitoJwt &token, qint64 at)
{
    const qint64 margin = qMin<qint64>(5, (token.expiration() - token.issuedAt()) / 5);
    return at + margin < token.expiration();
}
} // namespace

bool CognitoSession::isValid(const QDateTime &now) const
{
    const qint64 adjusted = now.toSecsSinceEpoch() - clockDrift;
    return usableAt(accessToken, adjusted) && usableAt(idToken, adjusted);
}

qint64 CognitoSession::driftAt(const QDateTime &now, const CognitoJwt &idToken, const CognitoJwt &accessToken)
{
    return now.toSecsSinceEpoch() - qMin(accessToken.issuedAt(), idToken.issuedAt());
}
