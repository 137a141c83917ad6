#pragma once

// Internal to korvel_aws: OpenSSL BIGNUM ownership and the conversions SRP needs. Nothing
// here appears in a public header.

#include <QByteArray>
#include <QString>

#include <openssl/bn.h>

#include <memory>

namespace SrpMath {

struct BnDeleter
{
    void operator()(BIGNUM *n) const { BN_clear_free(n); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

Bn newBn();
Bn copy(const BIGNUM *n);
// Non-negative integer from hex text of either case and any length; SrpError otherwise.
Bn fromHex(const QString &hex);
Bn fromBytes(const QByteArray &bigEndian);
QString toHex(const BIGNUM *n); // lower case, no leading zeros, "0" for zero
QString padHex(const BIGNUM *n);
QByteArray unhex(const QString &evenLengthHex); // SrpError when not even-length hex

const BIGNUM *N();
const BIGNUM *g();
const BIGNUM *k();

// Marks a secret exponent so OpenSSL takes its constant-time path.
void markSecret(BIGNUM *n);
Bn modExp(const BIGNUM *base, const BIGNUM *exponent); // base^exponent mod N
Bn modMul(const BIGNUM *a, const BIGNUM *b);           // a·b mod N
Bn modAdd(const BIGNUM *a, const BIGNUM *b);           // (a + b) mod N
Bn modSub(const BIGNUM *a, const BIGNUM *b);           // (a − b) mod N, non-negative
Bn mul(const BIGNUM *a, const BIGNUM *b);              // a·b, not reduced
Bn add(const BIGNUM *a, const BIGNUM *b);              // a + b, not reduced
bool isZeroModN(const BIGNUM *n);

} // namespace SrpMath
