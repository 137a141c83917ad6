#pragma once

#include <QByteArray>
#include <QString>

// The digests every AWS signature is made of.
namespace AwsCrypto {
QByteArray sha256(const QByteArray &data);
QByteArray hmacSha256(const QByteArray &key, const QByteArray &message);
// Lower-case hexadecimal, two characters per byte.
QString hex(const QByteArray &bytes);
inline QString sha256Hex(const QByteArray &data) { return hex(sha256(data)); }
} // namespace AwsCrypto
