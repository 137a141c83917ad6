// Published SRP-6a values: the group constants, the scrambler, shared secrets and keys from
// official and third-party client tests, and the complete sign-in example with its signature.
#include "signing/aws_crypto.h"
#include "signing/srp.h"
#include "aws_test_helpers.h"
#include "srp_published_values.h"

#include <QTest>

using namespace SrpVectors;

// All inputs are fixed here, private values included, so each step of the calculation can be
// compared with a known result and a failure points to the step that broke.
class TestSrpVectors : public QObject
{
    Q_OBJECT

private slots:
    void groupConstants()
    {
        // nHex() is in lower case, so the published constant is lowered before the comparison.
        QCOMPARE(Srp::nHex(), QString::fromLatin1(kGroupPrime).toLower());
        QCOMPARE(Srp::gHex(), "2");
        QCOMPARE(Srp::kHex(), "538282c4354742d7cbbde2359fcf67f9f5b3a6b08791e5011b43b8a5b66d9ee6");
        // N starts with a byte of 80 or more and gains 00 in front, while g is the single digit 2
        // and gains one 0.
        QCOMPARE(Srp::padHex(Srp::nHex()), "00" + Srp::nHex());
        QCOMPARE(Srp::padHex(Srp::gHex()), "02");
    }

    void scrambler()
    {
        QCOMPARE(Srp::scramblerHex(kScramblerA, kScramblerB),
                 "c3a1193f8683863acc9c1d9532105c589696e3347b860080853435906b61342a");
    }

    // The official client test: pool name and user id arrive as one identity text.
    void sharedSecretAndKey()
    {
        const QString salt = QStringLiteral("8bb7dcf905f418bf27b6623aa4d2f58f");
        // The first byte, 8b, is above 7f, so the salt gets a 00 byte although its length is
        // already even.
        QCOMPARE(Srp::padHex(salt), "008bb7dcf905f418bf27b6623aa4d2f58f");
        QCOMPARE(Srp::privateKeyXHex("VEUHc88gProyji7", "", "dummy123@", salt),
                 "552220075515316f8bc5548360a2ef0bf4244a093aad3f8fe231617cf35fda24");

        // The second argument fixes the client's private value, which makes A repeatable.
        const SrpClient client("VEUHc88gProyji7",
                               "98fba2902c23b5e55de97ae4e9497f0b7dfbb639f1539243029ddabd0ed10c8");
        QCOMPARE(client.publicAHex(), kSecretA);
        // Secret block and time go into the signature, which is not compared here, so they do not
        // affect the results below.
        const auto claim = client.passwordClaim("", "dummy123@", salt, kSecretB, "AAAA",
                                                AwsTest::utc("2026-01-05T09:03:07Z"));
        QCOMPARE(claim.uHex, "ffa6f33e838787e4900fc72f75886679dc796a9e4cbf00cea290cf439b5e4551");
        QCOMPARE(claim.sHex, kSecretS);
        QCOMPARE(AwsCrypto::hex(claim.key), "f11f9bc5b7bba0514fa371b98b33d6ab");
        // Derived again from the published S, so that the key step is checked apart from the
        // client's own S.
        QCOMPARE(AwsCrypto::hex(Srp::passwordAuthenticationKey(kSecretS, claim.uHex)),
                 "f11f9bc5b7bba0514fa371b98b33d6ab");
    }

    void thirdPartyClient()
    {
        const SrpClient client("poolid", kThirdPartyPrivateA);
        QCOMPARE(client.publicAHex(), kThirdPartyA);
        const auto claim = client.passwordClaim("testuser", "testpassword", "8da64a3f65524250", kThirdPartyB,
                                                "AAAA", AwsTest::utc("2026-01-05T09:03:07Z"));
        // The key is derived from S and u, so a mistake in either one would show here.
        QCOMPARE(AwsCrypto::hex(claim.key), "b70fad71e9658b24b0ec678774ecca30");
    }

    // Both halves of one sign-in: the server's verifier and B, the client's claim, the
    // server's recomputation of S.
    void completeSignIn()
    {
        const QString pool = QStringLiteral("AbCdEfGhI");
        const QString user = QStringLiteral("alice");
        const QString password = QStringLiteral("Correct-Horse-9!");
        const QString salt = QStringLiteral("6f1a2b3c4d5e6f708192a3b4c5d6e7f8");
        const QString secretBlock =
            QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v");
        // A fixed private value for serverChallengeFor, where serverChallenge would draw one and B
        // could not be compared.
        const QString privateB =
            QStringLiteral("c0ffee00112233445566778899aabbccddeeff00112233445566778899aabbcc");

        // Pool and user are joined with nothing between them, then come a colon and the password:
        // AbCdEfGhIalice:Correct-Horse-9! is what gets hashed.
        QCOMPARE(AwsCrypto::sha256Hex((pool + user + ":" + password).toUtf8()),
                 "486383b09c32d37a7ea73bf42aaf058b214b9ec2b43304984f87d1b47b5ce243");
        const QString x = Srp::privateKeyXHex(pool, user, password, salt);
        QCOMPARE(x, "faf8cb4b95a5927f1e836787b048e2c386feaf86a6d13f74fe94f3a27043b56c");
        const QString verifier = Srp::verifierHex(x);
        QCOMPARE(verifier, kExampleVerifier);

        const Srp::ServerChallenge challenge = Srp::serverChallengeFor(verifier, privateB);
        QCOMPARE(challenge.publicBHex, kExampleB);
        QCOMPARE(challenge.privateBHex, privateB);

        // The private value is the one from thirdPartyClient, and A comes out the same although
        // the pool differs: A does not depend on the pool.
        const SrpClient client(pool, kThirdPartyPrivateA);
        QCOMPARE(client.publicAHex(), kThirdPartyA);
        const auto claim = client.passwordClaim(user, password, salt, challenge.publicBHex, secretBlock,
                                                AwsTest::utc("2026-01-05T09:03:07Z"));
        QCOMPARE(claim.uHex, "7af0bce1fc5eb43e3292767f73402d952b38f62b267fe30dbe71df9fe54c47ab");
        QCOMPARE(claim.sHex, kExampleS);
        QCOMPARE(AwsCrypto::hex(claim.key), "fada54c82cf6ef851dab4253d147a32c");
        QCOMPARE(claim.timestamp, "Mon Jan 5 09:03:07 UTC 2026");
        // 44 base64 characters, which hold a signature of 32 bytes.
        QCOMPARE(claim.signature, "uuZL8mtL0JiR5WWljhhsALFvebfLxAIiuKpnFOyB9lM=");

        // The same S from the server's side, with the verifier and its private value in place of
        // the password.
        QCOMPARE(Srp::serverSharedSecretHex(client.publicAHex(), challenge.publicBHex, privateB, verifier),
                 kExampleS);
        // The time is signed as text, so the server must use the very text the claim carries;
        // another spelling of the same moment would give another signature.
        QCOMPARE(Srp::claimSignature(claim.key, pool, user, secretBlock, "Mon Jan 5 09:03:07 UTC 2026"),
                 "uuZL8mtL0JiR5WWljhhsALFvebfLxAIiuKpnFOyB9lM=");
    }
};

QTEST_GUILESS_MAIN(TestSrpVectors)
#include "tst_aws_srp_vectors.moc"
