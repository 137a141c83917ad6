/*
 * Wraps OpenSSL big numbers in owning pointers and supplies the hex conversions and modular
 * arithmetic that SRP is built on. Text or bytes are turned into a Bn, combined by functions that
 * each return a new Bn, and turned back into hex. The modular functions all reduce by the one
 * prime behind N(). N, g and k are built on first use and shared from then on, so callers must not
 * free or change them. Failed OpenSSL calls that are checked surface as SrpError.
 */
#include "srp_big_number.h"

#include "aws_crypto.h"
#include "srp.h"

#include <algorithm>

namespace SrpMath {

namespace {

struct CtxDeleter
{
    void operator()(BN_CTX *ctx) const { BN_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<BN_CTX, CtxDeleter>;

// Scratch space for one calculation. Each function that needs it makes its own, since a BN_CTX
// must not be used by two threads at once.
Ctx newCtx()
{
    Ctx ctx(BN_CTX_secure_new());
    if (!ctx)
        throw SrpError("Out of memory for big-number arithmetic.");
    return ctx;
}

// The OpenSSL calls passed in here return 0 on failure; pointer results are turned into a
// comparison with nullptr first.
void check(int ok)
{
    if (!ok)
        throw SrpError("Big-number arithmetic failed.");
}

// Refuses empty text and also a leading minus sign, which BN_hex2bn would accept, so numbers read
// from hex are never negative.
bool isHexText(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

// Twelve rows of 64 digits make 768 digits, or 3072 bits. Client and server must share this exact
// value, or their secrets differ.
const char kGroupPrime[] = "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74"
                           "020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B302B0A6DF25F1437"
                           "4FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
                           "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF05"
                           "98DA48361C55D39A69163FA8FD24CF5F83655D23DCA3AD961C62F356208552BB"
                           "9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
                           "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF695581718"
                           "3995497CEA956AE515D2261898FA051015728E5A8AAAC42DAD33170D04507A33"
                           "A85521ABDF1CBA64ECFB850458DBEF0A8AEA71575D060C7DB3970F85A6E1E4C7"
                           "ABF5AE8CDB0933D71E8C94E04A25619DCEE3D2261AD2EE6BF12FFA06D98A0864"
                           "D87602733EC86A64521F2B18177B200CBBE117577A615D6C770988C0BAD946E2"
                           "08E24FA074E5AB3143DB5BFCE0FD108E4B82D120A93AD2CAFFFFFFFFFFFFFFFF";

} // namespace

Bn newBn()
{
    Bn n(BN_secure_new());
    if (!n)
        throw SrpError("Out of memory for big-number arithmetic.");
    return n;
}

Bn copy(const BIGNUM *n)
{
    Bn result = newBn();
    check(BN_copy(result.get(), n) != nullptr);
    return result;
}

Bn fromHex(const QString &hex)
{
    if (!isHexText(hex))
        throw SrpError("Not a hexadecimal number.");
    const QByteArray text = hex.toLatin1();
    // BN_hex2bn wants a pointer to a raw pointer, so ownership leaves the Bn here and returns to
    // one only at the end; the failure branch has to free the number itself.
    BIGNUM *raw = newBn().release();
    // The result is the count of digits read, so anything short of the full length means the text
    // was not taken whole.
    if (BN_hex2bn(&raw, text.constData()) != text.size()) {
        BN_clear_free(raw);
        throw SrpError("Not a hexadecimal number.");
    }
    return Bn(raw);
}

Bn fromBytes(const QByteArray &bigEndian)
{
    Bn n = newBn();
    check(BN_bin2bn(reinterpret_cast<const unsigned char *>(bigEndian.constData()), int(bigEndian.size()),
                    n.get()) != nullptr);
    return n;
}

QString toHex(const BIGNUM *n)
{
    // Zero takes no bytes at all, so the text stays empty and the last line supplies "0".
    QByteArray bytes(BN_num_bytes(n), '\0');
    BN_bn2bin(n, reinterpret_cast<unsigned char *>(bytes.data()));
    QString hex = AwsCrypto::hex(bytes);
    // Bytes print as two digits each, so 15 first appears as "0f" and is cut to "f".
    while (hex.startsWith(QLatin1Char('0')))
        hex.remove(0, 1);
    return hex.isEmpty() ? QStringLiteral("0") : hex;
}

QString padHex(const BIGNUM *n)
{
    QString hex = toHex(n);
    if (hex.size() % 2 != 0)
        hex.prepend(QLatin1Char('0'));
    // A first digit of 8 or more means the top bit is set, which a two's-complement reader would
    // take for a negative number. So 128 becomes "0080", 127 stays "7f" and 5 becomes "05".
    if (hex.at(0) >= u'8')
        hex.prepend(QStringLiteral("00"));
    return hex;
}

QByteArray unhex(const QString &evenLengthHex)
{
    // QByteArray::fromHex silently skips characters that are not hex, so the text is checked
    // beforehand.
    if (evenLengthHex.size() % 2 != 0 || !isHexText(evenLengthHex))
        throw SrpError("Not an even-length hexadecimal text.");
    return QByteArray::fromHex(evenLengthHex.toLatin1());
}

const BIGNUM *N()
{
    // Built once, even with several threads calling, and kept until the program ends, so the
    // returned pointer stays valid.
    static const Bn prime = fromHex(QString::fromLatin1(kGroupPrime));
    return prime.get();
}

const BIGNUM *g()
{
    static const Bn generator = fromHex(QStringLiteral("2"));
    return generator.get();
}

const BIGNUM *k()
{
    // N begins with FF and so gets "00" in front, and g is hashed as "02"; without this padding k
    // would differ from the client's.
    static const Bn multiplier = fromBytes(AwsCrypto::sha256(unhex(padHex(N()) + padHex(g()))));
    return multiplier.get();
}

void markSecret(BIGNUM *n)
{
    // The flag belongs to this one BIGNUM. A number sent through toHex and fromHex comes back
    // without it, and so does a sum or product, so mark the final exponent just before modExp.
    BN_set_flags(n, BN_FLG_CONSTTIME);
}

Bn modExp(const BIGNUM *base, const BIGNUM *exponent)
{
    Ctx ctx = newCtx();
    Bn result = newBn();
    check(BN_mod_exp(result.get(), base, exponent, N(), ctx.get()));
    return result;
}

Bn modMul(const BIGNUM *a, const BIGNUM *b)
{
    Ctx ctx = newCtx();
    Bn result = newBn();
    check(BN_mod_mul(result.get(), a, b, N(), ctx.get()));
    return result;
}

Bn modAdd(const BIGNUM *a, const BIGNUM *b)
{
    Ctx ctx = newCtx();
    Bn result = newBn();
    check(BN_mod_add(result.get(), a, b, N(), ctx.get()));
    return result;
}

Bn modSub(const BIGNUM *a, const BIGNUM *b)
{
    Ctx ctx = newCtx();
    Bn result = newBn();
    // The result wraps round instead of going below zero: 2 − 5 gives N − 3.
    check(BN_mod_sub(result.get(), a, b, N(), ctx.get()));
    return result;
}

// Left unreduced because it is used to build exponents, and reducing an exponent modulo N would
// change the power.
Bn mul(const BIGNUM *a, const BIGNUM *b)
{
    Ctx ctx = newCtx();
    Bn result = newBn();
    check(BN_mul(result.get(), a, b, ctx.get()));
    return result;
}

Bn add(const BIGNUM *a, const BIGNUM *b)
{
    Bn result = newBn();
    check(BN_add(result.get(), a, b));
    return result;
}

bool isZeroModN(const BIGNUM *n)
{
    Ctx ctx = newCtx();
    Bn remainder = newBn();
    // Takes the remainder first, so N and 2N count as zero just as 0 does.
    check(BN_nnmod(remainder.get(), n, N(), ctx.get()));
    return BN_is_zero(remainder.get());
}

} // namespace SrpMath
