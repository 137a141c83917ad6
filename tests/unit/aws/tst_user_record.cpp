/*
 * Checks how a list of named text attributes becomes a user, which values are refused with an
 * exception, and how the grant inside one of them is read and written back. Attributes are
 * optional: most tests pass just one or two, and fields without an attribute keep their defaults.
 * The same grant text serves the first test, as an attribute, and the last, which parses it
 * directly.
 */
#include "models/json_read.h"
#include "models/user.h"

#include <QTest>

using Attributes = QList<User::Attribute>;
// QTest keeps column values by their meta type, so the list type has to be declared before
// addColumn() and QFETCH use it.
Q_DECLARE_METATYPE(Attributes)

namespace {
// The members stand in a different order from the one expected on output, and two of them are
// null.
const QString grant = QStringLiteral(
    "{\"workspace_name\":null,\"owner\":{\"type\":\"user\",\"user\":{\"id\":\"u1\"}},\"access_token\":\"secret_x\","
    "\"bot_id\":\"b1\",\"duplicated_template_id\":\"t1\",\"workspace_id\":\"w1\",\"workspace_icon\":null}");
}

// The user as built from Cognito's attribute list, and the stored Notion grant.
class TestUserRecord : public QObject
{
    Q_OBJECT

private slots:
    void attributesFillTheUser()
    {
        const User user = User::fromAttributes({{"sub", "0b0f"}, {"email", "ann@example.com"},
                                                {"preferred_username", "Ann"}, {"custom:storage_used_bytes", "1000001"},
                                                {"custom:notion_auth", grant}});
        QCOMPARE(user.id, QStringLiteral("0b0f"));
        QCOMPARE(user.email, QStringLiteral("ann@example.com"));
        QCOMPARE(user.username, QStringLiteral("Ann"));
        QCOMPARE(user.storageUsedBytes, qint64(1000001));
        QVERIFY(user.notionAuth);
        QCOMPARE(user.notionAuth->workspaceId, QStringLiteral("w1"));
        // None of the attributes above has "verified" in its name, so the user stays unconfirmed
        // even with an email address.
        QVERIFY(!user.confirmed);
        QVERIFY(!user.authenticated);
        QVERIFY(!user.password);
    }

    void anEmptyGrantIsNoGrant()
    {
        // What an unlink leaves behind in the user pool.
        const User user = User::fromAttributes({{"sub", "0b0f"}, {"custom:notion_auth", ""}});
        // Empty text is not valid JSON, so it has to be recognised before parsing. Otherwise this
        // user would fail to load, as the "{oops" row below does.
        QVERIFY(!user.notionAuth);
        QCOMPARE(user.id, QStringLiteral("0b0f"));
    }

    void confirmedFollowsAnyVerifiedAttribute_data()
    {
        QTest::addColumn<Attributes>("attributes");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("email_verified true") << Attributes{{"email_verified", "true"}} << true;
        QTest::newRow("any letter case") << Attributes{{"email_verified", "True"}} << true;
        QTest::newRow("another verified attribute") << Attributes{{"phone_number_VERIFIED", "TRUE"}} << true;
        QTest::newRow("false") << Attributes{{"email_verified", "false"}} << false;
        // One true is enough, and a later false does not overwrite it.
        QTest::newRow("false does not undo true") << Attributes{{"email_verified", "true"}, {"phone_verified", "false"}} << true;
        // An attribute can arrive without a value, which counts as not verified and is no error.
        QTest::newRow("no value") << Attributes{{"email_verified", std::nullopt}} << false;
        QTest::newRow("unrelated") << Attributes{{"custom:flag", "true"}} << false;
    }
    void confirmedFollowsAnyVerifiedAttribute()
    {
        QFETCH(Attributes, attributes);
        QTEST(User::fromAttributes(attributes).confirmed, "confirmed");
    }

    void unreadableAttributesFail_data()
    {
        QTest::addColumn<Attributes>("attributes");
        // The text begins with digits, but the whole of it must be a number; it is not read as 12.
        QTest::newRow("bytes not decimal") << Attributes{{"custom:storage_used_bytes", "12MB"}};
        QTest::newRow("grant not JSON") << Attributes{{"custom:notion_auth", "{oops"}};
        QTest::newRow("grant without bot id") << Attributes{{"custom:notion_auth", "{\"access_token\":\"a\",\"duplicated_template_id\":\"t\",\"owner\":{},\"workspace_id\":\"w\"}"}};
        // Null is refused for the template id, while the grant at the top is accepted with a null
        // workspace name and icon.
        QTest::newRow("grant with null template") << Attributes{{"custom:notion_auth", "{\"access_token\":\"a\",\"bot_id\":\"b\",\"duplicated_template_id\":null,\"owner\":{},\"workspace_id\":\"w\"}"}};
    }
    void unreadableAttributesFail()
    {
        QFETCH(Attributes, attributes);
        QVERIFY_THROWS_EXCEPTION(RecordError, User::fromAttributes(attributes));
    }

    void grantIsWrittenInItsMemberOrder()
    {
        const NotionAuth auth = NotionAuth::fromJsonText(grant);
        // Compares bytes, so order counts. QJsonObject sorts its keys and would put workspace_icon
        // before workspace_id, which this order does not. Null members are written out, not
        // dropped.
        QCOMPARE(auth.toJson().toJson(),
                 QByteArray("{\"access_token\":\"secret_x\",\"bot_id\":\"b1\",\"duplicated_template_id\":\"t1\","
                            "\"owner\":{\"type\":\"user\",\"user\":{\"id\":\"u1\"}},\"workspace_id\":\"w1\","
                            "\"workspace_icon\":null,\"workspace_name\":null}"));
        // The written text must be readable again, since it has the same form as the stored
        // attribute.
        QCOMPARE(NotionAuth::fromJsonText(QString::fromUtf8(auth.toJson().toJson())).accessToken, auth.accessToken);
    }
};

QTEST_GUILESS_MAIN(TestUserRecord)
#include "tst_user_record.moc"
