#pragma once

#include <QByteArray>
#include <QString>

// Everything random the server hands out (codes, ids, keys, secret blocks) comes from
// OpenSSL's CSPRNG through these helpers.
namespace RandomText {
QByteArray bytes(int count);
QString hex(int byteCount); // lower-case
QString fromAlphabet(const QString &alphabet, int length);
QString lowerAlnum(int length); // a-z 0-9
QString upperAlnum(int length); // A-Z 0-9
QString digits(int length);
QString uuid(); // version 4, lower-case
QString base64(int byteCount);
QString base64Url(int byteCount); // no padding
} // namespace RandomText
