/*
 * Turns bytes from RAND_bytes into hex, base64, UUIDs and strings over a chosen alphabet. All of
 * them draw through bytes(), so a generator failure reaches the caller as an exception and not as
 * weak output.
 */
#include "random_text.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace RandomText {

QByteArray bytes(int count)
{
    // The buffer holds garbage until RAND_bytes fills it, hence the throw on failure.
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), count) != 1)
        throw std::runtime_error("the random number generator failed");
    return out;
}

QString hex(int byteCount)
{
    return QString::fromLatin1(bytes(byteCount).toHex());
}

QString fromAlphabet(const QString &alphabet, int length)
{
    // Rejection sampling keeps every character equally likely.
    const int size = int(alphabet.size());
    // For 36 characters the limit is 252; bytes 252 to 255 would favour the first four. The
    // alphabet needs 1 to 256 characters: 0 divides by zero, and more makes the limit 0, so the
    // loop never ends.
    const int limit = 256 - (256 % size);
    QString out;
    out.reserve(length);
    while (out.size() < length) {
        for (const char c : bytes(length * 2)) {
            const int value = static_cast<unsigned char>(c);
            if (value >= limit)
                continue;
            out.append(alphabet.at(value % size));
            if (out.size() == length)
                break;
        }
    }
    return out;
}

QString lowerAlnum(int length)
{
    return fromAlphabet(QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789"), length);
}

QString upperAlnum(int length)
{
    return fromAlphabet(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), length);
}

QString digits(int length)
{
    return fromAlphabet(QStringLiteral("0123456789"), length);
}

QString uuid()
{
    QByteArray b = bytes(16);
    // Sets the version digit to 4; the next line makes the 17th hex digit 8, 9, a or b, the
    // standard variant.
    b[6] = char((b[6] & 0x0f) | 0x40);
    b[8] = char((b[8] & 0x3f) | 0x80);
    const QString h = QString::fromLatin1(b.toHex());
    return h.mid(0, 8) + u'-' + h.mid(8, 4) + u'-' + h.mid(12, 4) + u'-' + h.mid(16, 4) + u'-' +
           h.mid(20, 12);
}

QString base64(int byteCount)
{
    return QString::fromLatin1(bytes(byteCount).toBase64());
}

QString base64Url(int byteCount)
{
    return QString::fromLatin1(
        bytes(byteCount).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace RandomText
