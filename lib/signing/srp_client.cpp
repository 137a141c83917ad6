// SrpClient: the client half of USER_SRP_AUTH.
#include "srp.h"

#include "srp_big_number.h"

#include <openssl/rand.h>

using namespace SrpMath;

namespace {

// Throws when the generator fails, since the buffer would otherwise still hold the zeros it was
// filled with.
QString randomPrivateA()
{
    QByteArray random(128, '\0');
    if (RAND_priv_bytes(reinterpret_cast<unsigned char *>(random.data()), int(random.size())) != 1)
        throw SrpError("No random bytes available.");
    return toHex(fromBytes(random).get());
}

} // namespace

SrpClient::SrpClient(QString poolName) : SrpClient(std::move(poolName), randomPrivateA()) {}

// A is computed once here, so the value sent to the server and the one used later in passwordClaim
// are the same.
SrpClient::SrpClient(QString poolName, const QString &privateAHex) : m_poolName(std::move(poolName))
{
    Bn a = fromHex(privateAHex);
    markSecret(a.get());
    const Bn A = modExp(g(), a.get());
    if (isZeroModN(A.get()))
        throw SrpError("Illegal paramater. A mod N cannot be 0.");
    m_privateAHex = toHex(a.get());
    m_publicAHex = toHex(A.get());
}

QString SrpClient::publicAHex() const
{
    return m_publicAHex;
}

SrpClient::PasswordClaim SrpClient::passwordClaim(const QString &userIdForSrp, const QString &password,
                                                  const QString &saltHex, const QString &srpBHex,
                                                  const QString &secretBlockBase64,
                                                  const QDateTime &nowUtc) const
{
    const Bn B = fromHex(srpBHex);
    // Checked before the password is touched: a B that is a multiple of N is refused.
    if (isZeroModN(B.get()))
        throw SrpError("B cannot be zero.");

    PasswordClaim claim;
    // scramblerHex pads both numbers afresh, so leading zeros in the server's B do not change u.
    claim.uHex = Srp::scramblerHex(m_publicAHex, srpBHex);
    Bn x = fromHex(Srp::privateKeyXHex(m_poolName, userIdForSrp, password, saltHex));
    markSecret(x.get());
    const Bn u = fromHex(claim.uHex);
    Bn a = fromHex(m_privateAHex);

    // S = (B − k·g^x)^(a + u·x) mod N, the base reduced to [0, N) first.
    const Bn gx = modExp(g(), x.get());
    // B is k·v + g^b, so taking away k·g^x leaves g^b when the password is right. The difference
    // may fall below zero, which modSub wraps into range.
    const Bn base = modSub(B.get(), modMul(k(), gx.get()).get());
    // The sum is a new number without the constant-time flag set on x, so it is marked itself
    // before modExp.
    Bn exponent = add(a.get(), mul(u.get(), x.get()).get());
    markSecret(exponent.get());
    claim.sHex = toHex(modExp(base.get(), exponent.get()).get());

    claim.key = Srp::passwordAuthenticationKey(claim.sHex, claim.uHex);
    // The signature covers this text, so the claim must carry the same string and not a newly
    // formatted time.
    claim.timestamp = Srp::timestamp(nowUtc);
    claim.signature =
        Srp::claimSignature(claim.key, m_poolName, userIdForSrp, secretBlockBase64, claim.timestamp);
    return claim;
}
