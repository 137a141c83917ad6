/*
 * Checks how the text of a JWT is turned into claims and how a session judges from its two tokens
 * and a clock drift whether it can still be used. Tokens are built on the spot from the claims a
 * test needs, with a fixed header and a fixed last part. The current time is passed in as a value,
 * so results do not depend on when the tests run.
 */
#include "aws/cognito_session.h"

#include <QJsonDocument>
#include <QTest>

namespace {
QString jwt(const QJsonObject &claims)
{
    const auto part = [](const QByteArray &bytes) {
        // JWT parts use the URL-safe base64 alphabet without trailing equals signs.
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part("{\"alg\":\"RS256\",\"kid\":\"k\"}") + '.' + part(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + ".c2ln";
}
} // namespace

// Reading JWTs and deciding whether a session is still valid, with the clock drift.
class TestCognitoTokens : public QObject
{
    Q_OBJECT

private slots:
    void notJwtsAreRefused_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("empty") << "";
        QTest::newRow("two parts") << "abc.def";
        QTest::newRow("four parts") << "a.b.c.d";
        QTest::newRow("payload not base64url") << "a.!!!.c";
        // The payload decodes properly and is valid JSON, but claims need an object and this is an
        // array.
        QTest::newRow("payload not an object") << "a." + QString::fromLatin1(QByteArray("[1]").toBase64(QByteArray::Base64UrlEncoding)) + ".c";
    }
    void notJwtsAreRefused()
    {
        QFETCH(QString, token);
        QVERIFY_THROWS_EXCEPTION(TokenError, CognitoJwt{token});
    }

    // Drift is subtracted from the local time, and each token must then have more time left than a
    // margin. The margin is 5 seconds, or a fifth of the token's life from iat to exp if that is
    // shorter.
    void validityUsesBothExpiriesAndTheDrift_data()
    {
        QTest::addColumn<qint64>("idExp");
        QTest::addColumn<qint64>("accessExp");
        QTest::addColumn<qint64>("drift");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("issuedAt");
        // now = 1000
        QTest::newRow("both ahead") << qint64(2000) << qint64(2000) << qint64(0) << true << qint64(0);
        QTest::newRow("access expired") << qint64(2000) << qint64(1000) << qint64(0) << false << qint64(0);
        QTest::newRow("id expired") << qint64(999) << qint64(2000) << qint64(0) << false << qint64(0);
        // 1000 - 30 gives a true time of 970, so 40 seconds are left.
        QTest::newRow("local clock 30 s ahead") << qint64(1010) << qint64(1010) << qint64(30) << true << qint64(0);
        // 1000 + 30 gives 1030, which is 20 seconds past the expiry, although the local clock
        // still shows 10 seconds to go.
        QTest::newRow("local clock 30 s behind") << qint64(1010) << qint64(1010) << qint64(-30) << false << qint64(0);
        // A token about to expire would expire on its way to the server.
        QTest::newRow("access with 2 s left") << qint64(2000) << qint64(1002) << qint64(0) << false << qint64(0);
        // Exactly 5 seconds is refused and the 6 seconds of the next row are accepted, so the time
        // left must exceed the margin, not just equal it.
        QTest::newRow("id with 5 s left") << qint64(1005) << qint64(2000) << qint64(0) << false << qint64(0);
        QTest::newRow("6 s left") << qint64(1006) << qint64(1006) << qint64(0) << true << qint64(0);
        // A ten-second token keeps a fifth of its life as the margin.
        QTest::newRow("10 s token, 3 s left") << qint64(1003) << qint64(1003) << qint64(0) << true << qint64(993);
        // Life is 1002 - 992 = 10 seconds and the margin 2, so 2 seconds left is too little. The
        // row above has 3 left and passes.
        QTest::newRow("10 s token, 2 s left") << qint64(1002) << qint64(1002) << qint64(0) << false << qint64(992);
    }
    void validityUsesBothExpiriesAndTheDrift()
    {
        QFETCH(qint64, idExp);
        QFETCH(qint64, accessExp);
        QFETCH(qint64, drift);
        QFETCH(qint64, issuedAt);
        CognitoSession session;
        session.idToken = CognitoJwt(jwt({{"exp", idExp}, {"iat", issuedAt}}));
        session.accessToken = CognitoJwt(jwt({{"exp", accessExp}, {"iat", issuedAt}}));
        session.clockDrift = drift;
        QTEST(session.isValid(QDateTime::fromSecsSinceEpoch(1000, Qt::UTC)), "valid");
    }

    void driftIsLocalTimeMinusTheEarlierIssueTime()
    {
        const CognitoJwt id(jwt({{"iat", 900}, {"exp", 5000}, {"sub", "u"}}));
        const CognitoJwt access(jwt({{"iat", 950}, {"exp", 5000}}));
        // 1000 - 900 = 100, where the later issue time would give 50. A positive result means that
        // the local clock is ahead.
        QCOMPARE(CognitoSession::driftAt(QDateTime::fromSecsSinceEpoch(1000, Qt::UTC), id, access), qint64(100));
        QCOMPARE(id.claims().value("sub").toString(), QStringLiteral("u"));
    }
};

QTEST_GUILESS_MAIN(TestCognitoTokens)
#include "tst_cognito_tokens.moc"
