/*
 * Wraps Qt's SHA-256 and HMAC; digests stay raw bytes, so one can key the next HMAC, until hex()
 * makes text.
 */
#include "aws_crypto.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace AwsCrypto {

QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

QByteArray hmacSha256(const QByteArray &key, const QByteArray &message)
{
    // Qt takes the message first, then the key.
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

} // namespace AwsCrypto
