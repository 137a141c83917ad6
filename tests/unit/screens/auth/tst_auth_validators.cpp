// The sign-in forms' field rules, the e-mail pattern above all.
#include "auth_validators.h"

#include <QTest>

// Checks the form validators, which take a field's text and return the message to show, or an
// empty string when the text is accepted. Both tests are driven by tables, so a new rule needs
// only a new row, and the messages are compared word for word. The validators are called as static
// functions and no state is kept between rows.
class TestAuthValidators : public QObject
{
    Q_OBJECT

private slots:
    void email_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        const QString invalid = QStringLiteral("Invalid email address");
        // The longest domain label accepted. The two rows that use it sit on either side of the
        // limit: 255 characters pass, and one more "a" makes 256 and fails.
        const QString label255 = QString(255, QLatin1Char('a'));
        QTest::newRow("empty") << "" << "Email cannot be empty";
        QTest::newRow("plain") << "reader@example.com" << "";
        QTest::newRow("upper case and symbols") << "Ann.O'Neil+books@Mail-Host.CO.uk" << "";
        QTest::newRow("single-label domain") << "reader@localhost" << "";
        QTest::newRow("trailing dot") << "reader@example.com." << invalid;
        QTest::newRow("space in the local part") << "a reader@example.com" << invalid;
        QTest::newRow("space in the domain") << "reader@exa mple.com" << invalid;
        QTest::newRow("leading space") << " reader@example.com" << invalid;
        // In a regular expression a plain "$" also matches just before a final line break, so a
        // pattern ending that way would let this address through.
        QTest::newRow("line break at the end") << "reader@example.com\n" << invalid;
        QTest::newRow("no at sign") << "reader.example.com" << invalid;
        QTest::newRow("two at signs") << "a@b@example.com" << invalid;
        QTest::newRow("label starting with a hyphen") << "reader@-example.com" << invalid;
        QTest::newRow("label ending with a hyphen") << "reader@example-.com" << invalid;
        QTest::newRow("empty label") << "reader@example..com" << invalid;
        QTest::newRow("label of 255 characters") << "reader@" + label255 + ".com" << "";
        QTest::newRow("label of 256 characters") << "reader@" + label255 + "a.com" << invalid;
        QTest::newRow("non-ASCII letter") << "lecteur@éditions.fr" << invalid;
    }

    void email()
    {
        QFETCH(QString, text);
        QTEST(AuthValidators::email(text), "message");
    }

    // The field column names the validator to call, which lets three small validators share one
    // table.
    void otherFields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("password empty") << "password" << "" << "Password cannot be empty";
        // A single blank counts as a password: the text is not trimmed before the check for
        // emptiness.
        QTest::newRow("password given") << "password" << " " << "";
        QTest::newRow("username empty") << "username" << "" << "Username cannot be empty";
        QTest::newRow("username given") << "username" << "Ann" << "";
        QTest::newRow("reset code empty") << "resetCode" << "" << "Confirmation code cannot be empty";
        QTest::newRow("reset code given") << "resetCode" << "123456" << "";
    }

    void otherFields()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        // A name other than "password" or "username" falls through to resetCode, so rows for a
        // further field need their own branch here or they would test the wrong validator.
        const QString message = field == "password" ? AuthValidators::password(text)
                              : field == "username" ? AuthValidators::username(text)
                                                    : AuthValidators::resetCode(text);
        QTEST(message, "message");
    }
};

QTEST_GUILESS_MAIN(TestAuthValidators)
#include "tst_auth_validators.moc"
