/*
 * Computes the hashes, keys and server-side values of an SRP sign-in, passing big integers in and
 * out as hex text and doing the arithmetic through SrpMath. On the server, a verifier first yields
 * a challenge pair, and the private half is later combined with the client's A to give the shared
 * secret. That secret and the scrambler u become a 16-byte key, which signs the claim together
 * with a timestamp. The functions keep no state between calls, so the caller holds on to b and B
 * from one step to the next.
 */
#include "srp.h"

#include "aws_crypto.h"
#include "srp_big_number.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <openssl/crypto.h>
#include <openssl/rand.h>

using namespace SrpMath;

namespace {

const char *const kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Matches exactly and case-sensitively, and returns a zero-based position ("Mar" gives 2) or -1
// for an unknown name.
int indexIn(const char *const *names, int count, const QString &name)
{
    for (int i = 0; i < count; ++i) {
        if (name == QLatin1String(names[i]))
            return i;
    }
    return -1;
}

} // namespace

namespace Srp {

QString nHex()
{
    return toHex(N());
}

QString gHex()
{
    return toHex(g());
}

QString kHex()
{
    // toHex strips leading zeros, so a hash that starts with a zero digit is filled up again to
    // the 64 digits of a SHA-256 value.
    return toHex(k()).rightJustified(64, QLatin1Char('0'));
}

QString padHex(const QString &hexOfNonNegativeInteger)
{
    // Going through a number drops zeros the input already had, so "9", "09" and "0009" all come
    // out as "09".
    return SrpMath::padHex(fromHex(hexOfNonNegativeInteger).get());
}

QByteArray hashHex(const QString &hexText)
{
    return AwsCrypto::sha256(unhex(hexText));
}

QString scramblerHex(const QString &aHex, const QString &bHex)
{
    const Bn u = fromBytes(hashHex(padHex(aHex) + padHex(bHex)));
    if (BN_is_zero(u.get()))
        throw SrpError("U cannot be zero.");
    return toHex(u.get());
}

QString privateKeyXHex(const QString &poolName, const QString &userId, const QString &password,
                       const QString &saltHex)
{
    // The inner hash is 64 digits and the padded salt has an even count, so the joined text always
    // passes the even-length check in unhex.
    const QString inner = AwsCrypto::sha256Hex((poolName + userId + QLatin1Char(':') + password).toUtf8());
    return toHex(fromBytes(hashHex(padHex(saltHex) + inner)).get());
}

QString verifierHex(const QString &xHex)
{
    Bn x = fromHex(xHex);
    markSecret(x.get());
    return toHex(modExp(g(), x.get()).get());
}

QByteArray passwordAuthenticationKey(const QString &sHex, const QString &uHex)
{
    // The extract step of HKDF: u acts as the salt and therefore as the HMAC key, while S is the
    // message. Swapping them gives another key.
    const QByteArray prk = AwsCrypto::hmacSha256(unhex(padHex(uHex)), unhex(padHex(sHex)));
    // The expand step needs one block only, hence the single counter byte 1 after the label; the
    // first 16 of its 32 bytes are kept.
    const QByteArray info = QByteArrayLiteral("Caldera Derived Key") + char(1);
    return AwsCrypto::hmacSha256(prk, info).left(16);
}

QString timestamp(const QDateTime &utc)
{
    // The text states "UTC" literally, so a time given in another zone is converted before its
    // fields are read.
    const QDateTime t = utc.toTimeZone(QTimeZone::utc());
    const QDate date = t.date();
    // Qt counts weekdays from Monday as 1 and months from 1, hence the minus one for both tables.
    return QStringLiteral("%1 %2 %3 %4 UTC %5")
        .arg(QLatin1String(kWeekdays[date.dayOfWeek() - 1]), QLatin1String(kMonths[date.month() - 1]),
             QString::number(date.day()), t.time().toString(QStringLiteral("HH:mm:ss")),
             QString::number(date.year()));
}

std::optional<QDateTime> parseTimestamp(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^([A-Z][a-z]{2}) ([A-Z][a-z]{2}) ([1-9][0-9]?) ([0-9]{2}):([0-9]{2}):([0-9]{2}) UTC ([0-9]{4})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int weekday = indexIn(kWeekdays, 7, match.captured(1));
    const int month = indexIn(kMonths, 12, match.captured(2));
    const QDate date(match.captured(7).toInt(), month + 1, match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    // An unknown month gives month number 0 and so an invalid date, which is refused here. The
    // weekday must fit the date too: "Mon Jan 5" passes for 2026, "Tue Jan 5" does not.
    if (weekday < 0 || month < 0 || !date.isValid() || !time.isValid() || date.dayOfWeek() != weekday + 1)
        return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc());
}

QString claimSignature(const QByteArray &key, const QString &poolName, const QString &userId,
                       const QString &secretBlockBase64, const QString &timestamp)
{
    // The parts are joined without separators, and the secret block goes in as decoded bytes, so
    // both sides must use the same order and the very same timestamp text.
    const QByteArray message = poolName.toUtf8() + userId.toUtf8() +
                               QByteArray::fromBase64(secretBlockBase64.toLatin1()) + timestamp.toUtf8();
    return QString::fromLatin1(AwsCrypto::hmacSha256(key, message).toBase64());
}

// Gives the same B for the same b and does not test B for zero; serverChallenge does that and
// draws again.
ServerChallenge serverChallengeFor(const QString &verifierHex, const QString &privateBHex)
{
    const Bn v = fromHex(verifierHex);
    Bn b = fromHex(privateBHex);
    markSecret(b.get());
    const Bn kv = modMul(k(), v.get());
    const Bn B = modAdd(kv.get(), modExp(g(), b.get()).get());
    return {toHex(b.get()), toHex(B.get())};
}

ServerChallenge serverChallenge(const QString &verifierHex)
{
    for (;;) {
        QByteArray random(32, '\0');
        if (RAND_priv_bytes(reinterpret_cast<unsigned char *>(random.data()), int(random.size())) != 1)
            throw SrpError("No random bytes available.");
        const Bn b = fromBytes(random);
        if (BN_is_zero(b.get()))
            continue;
        ServerChallenge challenge = serverChallengeFor(verifierHex, toHex(b.get()));
        if (!isZeroModN(fromHex(challenge.publicBHex).get()))
            return challenge;
    }
}

QString serverSharedSecretHex(const QString &aHex, const QString &publicBHex, const QString &privateBHex,
                              const QString &verifierHex)
{
    const Bn A = fromHex(aHex);
    // An A that is a multiple of N would make the secret 0 whatever the password, so it is refused
    // before any other work.
    if (isZeroModN(A.get()))
        throw SrpError("A cannot be zero.");
    const Bn u = fromHex(scramblerHex(aHex, publicBHex));
    const Bn v = fromHex(verifierHex);
    Bn b = fromHex(privateBHex);
    markSecret(b.get());
    // With v = g^x, raising A·v^u to b gives g^(b·(a + u·x)), the same number the client reaches
    // from B.
    const Bn base = modMul(A.get(), modExp(v.get(), u.get()).get());
    return toHex(modExp(base.get(), b.get()).get());
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    // Sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both arrays.
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace Srp
