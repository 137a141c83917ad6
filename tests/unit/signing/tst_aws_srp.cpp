// SRP edge cases: the PAD rule, the claim timestamp, refused server values, and a random
// sign-in verified by the server side.
#include "signing/aws_crypto.h"
#include "signing/srp.h"
#include "aws_test_helpers.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

#include <functional>

using AwsTest::utc;

namespace {

// The text of the SrpError `call` throws, or an empty text when it throws none.
QString srpErrorOf(const std::function<void()> &call)
{
    // Catches SrpError alone, so an exception of another type still leaves this function and fails
    // the test that called it.
    try {
        call();
    } catch (const SrpError &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

// Qt Test runs each slot once for every row of the slot named the same with _data at the end, and
// runs initTestCase before them all.
class TestSrp : public QObject
{
    Q_OBJECT

private slots:
    // The timestamps need English day and month names whatever the user's language. With German as
    // the default locale, code that took the names from that locale would write "Mo" for "Mon" and
    // fail the rows below.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    // The PAD rule: hex is read as a number, written in lower case with an even count of digits,
    // and given a 00 byte in front when its first byte is 80 or more. So 7f stays as it is, while
    // 80 becomes 0080.
    void padHex_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("padded");
        QTest::newRow("127") << "7f"
                             << "7f";
        QTest::newRow("128") << "80"
                             << "0080";
        // The odd digit count is filled with one 0. The first byte is then 0a, below 80, so no 00
        // byte follows.
        QTest::newRow("0xabc") << "abc"
                               << "0abc";
        QTest::newRow("255") << "ff"
                             << "00ff";
        QTest::newRow("256") << "100"
                             << "0100";
        QTest::newRow("0") << "0"
                           << "00";
        QTest::newRow("8, odd and high") << "8"
                                         << "08";
        // Zeros in front do not count, because the value is padded anew from the number: 000abc
        // and abc give the same text.
        QTest::newRow("leading zeros dropped") << "000abc"
                                               << "0abc";
        QTest::newRow("upper case read") << "ABC"
                                         << "0abc";
        // 31 digits: the first byte becomes 0d rather than d1, so one 0 is enough.
        QTest::newRow("odd-length salt") << "d1c1181916afc59efe7eb71674d627c"
                                         << "0d1c1181916afc59efe7eb71674d627c";
    }

    void padHex()
    {
        QFETCH(QString, hex);
        QFETCH(QString, padded);
        QCOMPARE(Srp::padHex(hex), padded);
    }

    void hashHexHashesTheBytes()
    {
        // The length is given because the text would otherwise end at its first zero byte. The
        // hash is over the two bytes 00 and ff, not over the four characters.
        QCOMPARE(Srp::hashHex("00ff"), AwsCrypto::sha256(QByteArray("\x00\xff", 2)));
        QCOMPARE(Srp::hashHex("00FF"), AwsCrypto::sha256(QByteArray("\x00\xff", 2)));
    }

    // Each of these must throw rather than be read as some number. A lenient number parser could
    // accept "-1" or take "0x12" as 18.
    void malformedHexRefused_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::newRow("empty") << "";
        QTest::newRow("letters") << "xyz";
        QTest::newRow("negative") << "-1";
        QTest::newRow("space inside") << "12 34";
        QTest::newRow("prefix") << "0x12";
    }

    void malformedHexRefused()
    {
        QFETCH(QString, hex);
        QVERIFY(!srpErrorOf([&] { Srp::padHex(hex); }).isEmpty());
        QVERIFY(!srpErrorOf([&] { Srp::hashHex(hex); }).isEmpty());
        // Here the malformed text stands in the salt's place.
        QVERIFY(!srpErrorOf([&] { Srp::privateKeyXHex("pool", "user", "pw", hex); }).isEmpty());
    }

    // padHex fills abc up to 0abc, but hashHex takes whole bytes only and throws on three digits,
    // so values of odd length have to be padded first.
    void oddLengthHashInputRefused()
    {
        QVERIFY(!srpErrorOf([] { Srp::hashHex("abc"); }).isEmpty());
    }

    void timestamp_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        // The fraction is cut off, not rounded: 07.900 seconds are written as 07.
        QTest::newRow("day without leading zero")
            << utc("2026-01-05T09:03:07.900Z") << "Mon Jan 5 09:03:07 UTC 2026";
        QTest::newRow("leap day at midnight")
            << utc("2024-02-29T00:00:00Z") << "Thu Feb 29 00:00:00 UTC 2024";
        QTest::newRow("Sunday, last second of year")
            << utc("2023-12-31T23:59:59Z") << "Sun Dec 31 23:59:59 UTC 2023";
        QTest::newRow("two-digit day") << utc("2025-10-17T14:05:09Z") << "Fri Oct 17 14:05:09 UTC 2025";
        // The offset is 5 h 30 min, so 05:00 on 1 July is 23:30 on 30 June in UTC. Weekday, month
        // and day must all be taken after the conversion.
        QTest::newRow("zone ahead of UTC")
            << QDateTime(QDate(2025, 7, 1), QTime(5, 0), QTimeZone(5 * 3600 + 1800))
            << "Mon Jun 30 23:30:00 UTC 2025";
    }

    void timestamp()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        QCOMPARE(Srp::timestamp(time), text);
        const auto parsed = Srp::parseTimestamp(text);
        QVERIFY(parsed.has_value());
        // Compared in whole seconds, since the text carries no fraction and the row with .900
        // could not come back exactly.
        QCOMPARE(parsed->toSecsSinceEpoch(), time.toSecsSinceEpoch());
    }

    // The parser accepts just the form that timestamp() writes; a near miss gives no value instead
    // of a corrected time.
    void parseTimestampRefuses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("leading zero in day") << "Mon Jan 05 09:03:07 UTC 2026";
        // 5 January 2026 is a Monday, so the weekday is checked against the date and not merely
        // skipped.
        QTest::newRow("weekday does not match") << "Tue Jan 5 09:03:07 UTC 2026";
        QTest::newRow("one-digit hour") << "Mon Jan 5 9:03:07 UTC 2026";
        QTest::newRow("other zone") << "Mon Jan 5 09:03:07 GMT 2026";
        QTest::newRow("double space") << "Mon Jan  5 09:03:07 UTC 2026";
        QTest::newRow("unknown month") << "Mon Jam 5 09:03:07 UTC 2026";
        QTest::newRow("no such date") << "Fri Feb 30 09:03:07 UTC 2026";
        QTest::newRow("hour 24") << "Mon Jan 5 24:00:00 UTC 2026";
        QTest::newRow("trailing space") << "Mon Jan 5 09:03:07 UTC 2026 ";
        QTest::newRow("lower case names") << "mon jan 5 09:03:07 UTC 2026";
        QTest::newRow("German names") << "Mo Jan 5 09:03:07 UTC 2026";
    }

    void parseTimestampRefuses()
    {
        QFETCH(QString, text);
        QVERIFY(!Srp::parseTimestamp(text).has_value());
    }

    // What counts is B mod N, so N itself is refused like 0. The last row has leading zeros and
    // upper case, which a comparison of texts would let through.
    void zeroServerValueRefused_data()
    {
        QTest::addColumn<QString>("b");
        QTest::newRow("zero") << "0";
        QTest::newRow("N") << Srp::nHex();
        QTest::newRow("N with leading zeros") << "0000" + Srp::nHex().toUpper();
    }

    void zeroServerValueRefused()
    {
        QFETCH(QString, b);
        const SrpClient client("pool", "1234567890abcdef");
        // The exact message shows that the check on B refused the value, and not some other
        // SrpError.
        QCOMPARE(srpErrorOf([&] {
                     client.passwordClaim("user", "pw", "ab", b, "AAAA", utc("2026-01-05T09:03:07Z"));
                 }),
                 "B cannot be zero.");
        // The server refuses a client A that is 0 mod N the same way.
        QVERIFY(!srpErrorOf([&] { Srp::serverSharedSecretHex(b, "1234", "5678", "9abc"); }).isEmpty());
    }

    // Both sides draw their private values anew, so no fixed results can be expected here; the
    // test checks that client and server agree.
    void randomSignInVerifiedByServer()
    {
        const QString pool = QStringLiteral("Xy12Ab");
        const QString user = QStringLiteral("d3b07384-d113-4ec6-a358-6f3b1c2f0e11");
        const QString salt = QStringLiteral("f1e2d3c4b5a697887766554433221100");
        const QString secretBlock = QStringLiteral("q84xYiTYpNL+/z==");
        // The server side keeps the verifier, not the password. The ä makes the test cover a
        // password outside ASCII.
        const QString verifier = Srp::verifierHex(Srp::privateKeyXHex(pool, user, "s3cret-Pässword", salt));

        const Srp::ServerChallenge challenge = Srp::serverChallenge(verifier);
        // 256 bits are 64 hex digits. The check fails only if 16 or more of them are leading
        // zeros, a chance of about 1 in 2^64.
        QVERIFY(challenge.privateBHex.size() > 48); // a 256-bit draw, barring leading zeros
        QVERIFY(challenge.publicBHex.size() <= Srp::nHex().size());

        const SrpClient client(pool);
        QVERIFY(client.publicAHex().contains(QRegularExpression("^[1-9a-f][0-9a-f]*$")));
        // A second client for the same pool must draw its own private value and so show another A.
        QVERIFY(client.publicAHex() != SrpClient(pool).publicAHex());

        const QDateTime now = utc("2026-03-01T12:00:00Z");
        const auto claim =
            client.passwordClaim(user, "s3cret-Pässword", salt, challenge.publicBHex, secretBlock, now);
        // The server gets to S from A, B, its own private value and the verifier, without the
        // password.
        const QString serverS = Srp::serverSharedSecretHex(client.publicAHex(), challenge.publicBHex,
                                                           challenge.privateBHex, verifier);
        QCOMPARE(serverS, claim.sHex);
        const QByteArray serverKey = Srp::passwordAuthenticationKey(serverS, claim.uHex);
        const QString expected = Srp::claimSignature(serverKey, pool, user, secretBlock, claim.timestamp);
        // The signatures are compared as decoded bytes, not as base64 text.
        QVERIFY(Srp::constantTimeEquals(QByteArray::fromBase64(expected.toLatin1()),
                                        QByteArray::fromBase64(claim.signature.toLatin1())));

        // Salt, B, secret block and time stay the same, so the different password alone must
        // change S and the signature.
        const auto wrong =
            client.passwordClaim(user, "s3cret-Passw0rd", salt, challenge.publicBHex, secretBlock, now);
        QVERIFY(wrong.sHex != serverS);
        QVERIFY(!Srp::constantTimeEquals(QByteArray::fromBase64(expected.toLatin1()),
                                         QByteArray::fromBase64(wrong.signature.toLatin1())));
    }

    void constantTimeEquals_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("same") << QByteArray("abcdef") << QByteArray("abcdef") << true;
        QTest::newRow("both empty") << QByteArray() << QByteArray() << true;
        QTest::newRow("last byte differs") << QByteArray("abcdef") << QByteArray("abcdeg") << false;
        QTest::newRow("first byte differs") << QByteArray("abcdef") << QByteArray("bbcdef") << false;
        // Inputs of different lengths are unequal even when the shorter one matches as far as it
        // goes.
        QTest::newRow("prefix") << QByteArray("abcdef") << QByteArray("abc") << false;
    }

    void constantTimeEquals()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, equal);
        QCOMPARE(Srp::constantTimeEquals(a, b), equal);
    }
};

QTEST_GUILESS_MAIN(TestSrp)
#include "tst_aws_srp.moc"
