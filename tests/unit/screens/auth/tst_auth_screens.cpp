// The four sign-in screen states over scripted account actions: the message shown for
// each Cognito code, analytics, where each outcome leads, and answers that arrive after
// the screen is gone changing nothing.
#include "auth_script.h"
#include "confirmation_screen_state.h"
#include "core/snack_bar.h"
#include "forgot_password_state.h"
#include "login_screen_state.h"
#include "recording_analytics.h"
#include "signup_screen_state.h"
#include "sync_wait.h"

#include <QSignalSpy>
#include <QTest>


// Drives the login, sign-up, confirmation and password-reset screen states with a Script in place
// of the identity service. A case hands script.actions() to a state, then either waits for the
// state's coroutine with syncWait or calls submit() and polls until the answer shows. Results are
// read from the snack bar, signal spies, the script's call log and the recorded analytics. The
// snack bar is one instance shared by the cases, so its count is noted before acting, while the
// analytics record is emptied between cases. A Script must outlive the calls it answers, because
// its lambdas hold its address.
class TestAuthScreens : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the cases, and a failure here skips them, so no case runs
    // without the recorder.
    void initTestCase() { QVERIFY(RecordingAnalytics::install()); }
    // Runs before each test function and again before each data row, so a contains() check cannot
    // be met by an event left over from the row before.
    void init() { RecordingAnalytics::clear(); }

    // Compares the whole list, so the order of construction below is also the expected order of
    // events, and a view sent twice would fail. No actions are set: sending the view must not
    // depend on them.
    void eachScreenSendsItsViewWhenCreated()
    {
        LoginScreenState login;
        SignUpScreenState signUp;
        ConfirmationScreenState confirmation;
        ForgotPasswordScreenState forgot;
        QTRY_COMPARE(RecordingAnalytics::sent(),
                     QStringList({"screen_view|screen_name=login", "screen_view|screen_name=sign_up",
                                  "screen_view|screen_name=confirmation", "screen_view|screen_name=forgot_password"}));
    }

    // The code column ends up in Outcome::code. "Cognito says no" is Outcome's default message, so
    // rows expecting it prove that the service's own text is passed on; the other rows expect a
    // fixed text of the screen.
    void loginOutcomes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("givesUser");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << "NotAuthorizedException" << true << "Cognito says no";
        QTest::newRow("no such user") << "UserNotFoundException" << true << "Cognito says no";
        QTest::newRow("bad parameter") << "InvalidParameterException" << true << "Cognito says no";
        QTest::newRow("no such pool") << "ResourceNotFoundException" << true << "Cognito says no";
        QTest::newRow("other Cognito code") << "TooManyRequestsException" << true << "An unknown client error occured";
        // Still thrown as a CognitoError, because raise() makes a std::runtime_error only for the
        // code "other". It therefore gets the same fixed text as an unlisted Cognito code.
        QTest::newRow("network") << "NetworkError" << true << "An unknown client error occured";
        QTest::newRow("not a Cognito error") << "other" << true << "An unknown error occurred";
        // With an empty code raise() returns, and the scripted login then answers std::nullopt.
        // This is the only row where givesUser matters; in the others the throw comes first.
        QTest::newRow("no user came back") << "" << false << "Could not login user";
    }

    // Calls login() directly, so the field checks of submit() play no part and "pw" will do as a
    // password.
    void loginOutcomes()
    {
        QFETCH(QString, code);
        QFETCH(bool, givesUser);
        QFETCH(QString, message);
        // The outer braces fill Script and the inner ones its first member, Outcome, so only the
        // code is set and the message keeps its default. Adding a member ahead of outcome in
        // Script would break this form.
        Script script{{code}};
        script.loginGivesUser = givesUser;
        LoginScreenState state;
        state.setActions(script.actions());
        QSignalSpy loggedIn(&state, &LoginScreenState::loggedIn);
        // Earlier rows have left messages in the shared snack bar. messageSince() returns its text
        // only if the count has risen above this value, so an old message with the same words
        // cannot pass for a new one.
        const int before = SnackBar::instance().count();
        syncWait(state.login(email, "pw"));
        QCOMPARE(messageSince(before), message);
        QCOMPARE(SnackBar::instance().durationMs(), 5000);
        QCOMPARE(loggedIn.count(), 0);
        QCOMPARE(script.reloads, 0);
        // Polled, since the event may be recorded after login() has finished. Success is ruled out
        // only afterwards, when the outcome is known to be in the record.
        QTRY_VERIFY(RecordingAnalytics::sent().contains("login|result=failure"));
        QVERIFY(!RecordingAnalytics::sent().contains("login|result=success"));
    }

    // Signed in; when the credential store refused the session the user is told it lasts
    // until quitting and that the keyring will be asked again.
    void loginSuccessClosesTheScreenAndReloadsTheLibrary_data()
    {
        // An empty expected message stands for silence: messageSince() returns an empty string
        // when the snack bar count has not risen.
        QTest::addColumn<bool>("keptForThisRunOnly");
        QTest::addColumn<QString>("message");
        QTest::newRow("kept by the keyring") << false << QString();
        QTest::newRow("keyring refused") << true << LoginScreenState::sessionForThisRunMessage();
    }

    // Takes the route of the form: fields set as properties, then submit(). This also proves that
    // the e-mail and password reach the login action unchanged.
    void loginSuccessClosesTheScreenAndReloadsTheLibrary()
    {
        QFETCH(bool, keptForThisRunOnly);
        QFETCH(QString, message);
        Script script;
        script.sessionForThisRunOnly = keptForThisRunOnly;
        LoginScreenState state;
        state.setActions(script.actions());
        QSignalSpy loggedIn(&state, &LoginScreenState::loggedIn);
        const int before = SnackBar::instance().count();
        state.setProperty("email", email);
        state.setProperty("password", "Secret-1");
        // submit() is not awaited here, so the wait for loggedIn below is what turns the event
        // loop and lets the 5 ms answer arrive.
        state.submit();
        QTRY_COMPARE(loggedIn.count(), 1);
        QCOMPARE(script.calls, QStringList{"login " + email + " Secret-1"});
        QCOMPARE(script.reloads, 1);
        QCOMPARE(messageSince(before), message);
        QTRY_VERIFY(RecordingAnalytics::sent().contains("login|result=success"));
    }

    // A second press while the request runs is ignored: one login, one sign-up, one reset.
    void aSecondPressWhileARequestRunsIsIgnored()
    {
        Script script;
        LoginScreenState login;
        login.setActions(script.actions());
        login.setProperty("email", email);
        login.setProperty("password", "Secret-1");
        QSignalSpy loggedIn(&login, &LoginScreenState::loggedIn);
        login.submit();
        // Checked with no event loop turn since submit(), so the busy flag has to be set before
        // submit() returns. Were it set later, the second press below would start another login.
        QVERIFY(login.isBusy());
        login.submit();
        QTRY_COMPARE(loggedIn.count(), 1);
        QVERIFY(!login.isBusy());
        QCOMPARE(script.calls, QStringList{"login " + email + " Secret-1"});

        // The same script serves both halves. Without clearing the log, the exact comparison at
        // the end would still find the login entry.
        script.calls.clear();
        ForgotPasswordScreenState forgot;
        forgot.setActions(script.actions());
        forgot.setProperty("email", email);
        forgot.submitRequest();
        forgot.submitRequest();
        // The script logs a call before it waits for its answer, so a second request that was let
        // through would already be in the log when the busy flag drops.
        QTRY_VERIFY(!forgot.isBusy());
        QCOMPARE(script.calls, QStringList{"forgot " + email});
    }

    // The failure alone must not change the screen: confirmationRequested stays silent until the
    // user accepts the offer in the snack bar. The 15000 ms here compare with 5000 ms for the
    // other login failures.
    void unconfirmedLoginOffersTheConfirmationScreenFor15Seconds()
    {
        // Sets the message as well as the code, so the text checked below is known to come from
        // the error and not from the screen.
        Script script{{"UserNotConfirmedException", "User is not confirmed."}};
        LoginScreenState state;
        state.setActions(script.actions());
        QSignalSpy confirmation(&state, &LoginScreenState::confirmationRequested);
        syncWait(state.login(email, "pw"));
        QCOMPARE(SnackBar::instance().text(), QStringLiteral("User is not confirmed."));
        QCOMPARE(SnackBar::instance().durationMs(), 15000);
        QTRY_VERIFY(RecordingAnalytics::sent().contains("login|result=failure"));
        QCOMPARE(confirmation.count(), 0);
        // Plays the user's press on the snack bar. It must emit the signal once, with the address
        // that was used for the login, and hide the bar.
        SnackBar::instance().ok();
        QCOMPARE(confirmation.count(), 1);
        QCOMPARE(confirmation.first().first().toString(), email);
        QVERIFY(!SnackBar::instance().isVisible());
    }

    // Shares one script among three states, so the single check of its call log at the end covers
    // them all.
    void invalidFieldsStopTheSubmission()
    {
        Script script;
        LoginScreenState login;
        login.setActions(script.actions());
        // The trailing dot makes the address invalid, and the password is left unset. Both errors
        // are expected after one submit(), so checking must not stop at the first bad field.
        login.setProperty("email", "reader@example.com.");
        login.submit();
        QCOMPARE(login.emailError(), QStringLiteral("Invalid email address"));
        QCOMPARE(login.passwordError(), QStringLiteral("Password cannot be empty"));

        SignUpScreenState signUp;
        signUp.setActions(script.actions());
        signUp.submit();
        QCOMPARE(signUp.usernameError(), QStringLiteral("Username cannot be empty"));
        QCOMPARE(signUp.emailError(), QStringLiteral("Email cannot be empty"));

        ForgotPasswordScreenState forgot;
        forgot.setActions(script.actions());
        forgot.submitRequest();
        QCOMPARE(forgot.emailError(), QStringLiteral("Email cannot be empty"));
        // Turns the event loop for a while, so that a call put off to a later turn would also have
        // reached the log before it is checked.
        QTest::qWait(20);
        QVERIFY(script.calls.isEmpty());
    }

    // The same split as for login, but with this screen's own list of codes and its own fixed
    // texts. The comparison is exact, so the wording of one screen cannot be reused for another
    // without changing these rows.
    void signUpMessages_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("taken") << "UsernameExistsException" << "Cognito says no";
        QTest::newRow("bad parameter") << "InvalidParameterException" << "Cognito says no";
        QTest::newRow("weak password") << "InvalidPasswordException" << "Cognito says no";
        QTest::newRow("no such pool") << "ResourceNotFoundException" << "Cognito says no";
        QTest::newRow("other Cognito code") << "CodeDeliveryFailureException" << "Unknown client error occurred";
        QTest::newRow("not a Cognito error") << "other" << "Unknown error occurred";
    }

    void signUpMessages()
    {
        QFETCH(QString, code);
        Script script{{code}};
        SignUpScreenState state;
        state.setActions(script.actions());
        QSignalSpy signedUp(&state, &SignUpScreenState::signedUp);
        const int before = SnackBar::instance().count();
        syncWait(state.signUp(email, "pw", "Ann"));
        // QTEST compares with the row's "message" column directly, which is why that column is not
        // fetched above.
        QTEST(messageSince(before), "message");
        QCOMPARE(signedUp.count(), 0);
        QTRY_VERIFY(RecordingAnalytics::sent().contains("sign_up|result=failure"));
    }

    // The flag is fed to the script's signUpConfirmed, which becomes User::confirmed in the
    // answer.
    void signUpLeadsToConfirmationOnlyWhenNeeded_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("needs confirmation") << false;
        QTest::newRow("confirmed by the pool") << true;
    }

    // signedUp is emitted once in both rows. The choice of the next screen is left to the
    // receiver, which gets the confirmed flag first and the e-mail second.
    void signUpLeadsToConfirmationOnlyWhenNeeded()
    {
        QFETCH(bool, confirmed);
        Script script;
        script.signUpConfirmed = confirmed;
        SignUpScreenState state;
        state.setActions(script.actions());
        QSignalSpy signedUp(&state, &SignUpScreenState::signedUp);
        syncWait(state.signUp(email, "pw", "Ann"));
        QCOMPARE(signedUp.count(), 1);
        QCOMPARE(signedUp.first().at(0).toBool(), confirmed);
        QCOMPARE(signedUp.first().at(1).toString(), email);
        QTRY_VERIFY(RecordingAnalytics::sent().contains("sign_up|result=success"));
    }

    // The empty code is the success row. Unlike sign-up, a successful confirmation also shows a
    // message, so both kinds of outcome fit in one table.
    void confirmationMessages_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("accepted") << "" << "Account successfully confirmed! Please login.";
        QTest::newRow("wrong code") << "CodeMismatchException" << "Cognito says no";
        QTest::newRow("bad parameter") << "InvalidParameterException" << "Cognito says no";
        QTest::newRow("already confirmed") << "NotAuthorizedException" << "Cognito says no";
        QTest::newRow("no such user") << "UserNotFoundException" << "Cognito says no";
        QTest::newRow("no such pool") << "ResourceNotFoundException" << "Cognito says no";
        // ExpiredCodeException gets the fixed text here, whereas resetMessages_data expects the
        // service's own text for the same code. The lists of codes are separate for each action.
        QTest::newRow("expired code") << "ExpiredCodeException" << "Unknown client error occurred";
        QTest::newRow("not a Cognito error") << "other" << "Unknown error occurred";
    }

    void confirmationMessages()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        Script script{{code}};
        ConfirmationScreenState state;
        state.setActions(script.actions());
        state.setProperty("email", email);
        // Blanks and a line break around the code, as pasting may leave, must be trimmed before
        // sending. The script logs the code in brackets, so "[123456]" shows that nothing is left
        // on either side.
        state.setProperty("confirmationCode", "  123456 \n");
        QSignalSpy confirmed(&state, &ConfirmationScreenState::confirmed);
        const int before = SnackBar::instance().count();
        state.submit();
        QTRY_COMPARE(messageSince(before), message);
        QCOMPARE(script.calls, QStringList{"confirm " + email + " [123456]"});
        // Compared without a retry, so the signal has to be out by the time the wait for the
        // message ends.
        QCOMPARE(confirmed.count(), code.isEmpty() ? 1 : 0);
        // The failure event repeats the text shown to the user: for CodeMismatchException it ends
        // in "error_message=Cognito says no". Changing a message therefore changes the analytics
        // too.
        const QString event = code.isEmpty() ? QStringLiteral("email_confirmation|result=success")
                                             : "email_confirmation|result=failure,error_message=" + message;
        QTRY_VERIFY2(RecordingAnalytics::sent().contains(event), qPrintable(RecordingAnalytics::sent().join(";")));
    }

    // Three blanks are trimmed to nothing, yet the call is still made, logged as "[]", and the
    // service's refusal is shown. The reset form differs: it stops an empty code itself.
    void emptyCodeIsSentAsIs()
    {
        Script script{{"InvalidParameterException", "Code cannot be empty"}};
        ConfirmationScreenState state;
        state.setActions(script.actions());
        state.setProperty("email", email);
        state.setProperty("confirmationCode", "   ");
        const int before = SnackBar::instance().count();
        state.submit();
        QTRY_COMPARE(messageSince(before), QStringLiteral("Code cannot be empty"));
        QCOMPARE(script.calls, QStringList{"confirm " + email + " []"});
    }

    // UserNotFoundException falls back to the fixed text here although confirming an account
    // passes its message on, so the two actions of this one screen need separate lists.
    void resendMessages_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("sent") << "" << "Confirmation code sent to reader@example.com!";
        QTest::newRow("too many") << "LimitExceededException" << "Cognito says no";
        QTest::newRow("bad parameter") << "InvalidParameterException" << "Cognito says no";
        QTest::newRow("no such pool") << "ResourceNotFoundException" << "Cognito says no";
        QTest::newRow("other Cognito code") << "UserNotFoundException" << "Unknown client error occurred";
        QTest::newRow("not a Cognito error") << "other" << "Unknown error occurred";
    }

    void resendMessages()
    {
        QFETCH(QString, code);
        Script script{{code}};
        ConfirmationScreenState state;
        state.setActions(script.actions());
        state.setProperty("email", email);
        const int before = SnackBar::instance().count();
        syncWait(state.resendCode(email));
        QTEST(messageSince(before), "message");
        // Gives a late event time to arrive before its absence is checked. The filter looks for
        // "email_confirmation", which the screen's own view event, ending in
        // "screen_name=confirmation", does not contain.
        QTest::qWait(10);
        QVERIFY(RecordingAnalytics::sent().filter("email_confirmation").isEmpty());
    }

    // LimitExceededException is a code whose message is passed on when resending or resetting.
    // Here it must give the same fixed text as an error that is not from Cognito.
    void resetRequestFailsWithOneMessage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("Cognito error") << "LimitExceededException";
        QTest::newRow("other error") << "other";
    }

    void resetRequestFailsWithOneMessage()
    {
        QFETCH(QString, code);
        Script script{{code}};
        ForgotPasswordScreenState state;
        state.setActions(script.actions());
        state.setProperty("email", email);
        const int before = SnackBar::instance().count();
        state.submitRequest();
        QTRY_COMPARE(messageSince(before), QStringLiteral("Unknown error occured."));
        // A failed request must leave the form in its first phase, since codeSent is what shows
        // that a code is on its way.
        QVERIFY(!state.codeSent());
        // The request is recorded as initiated even though it fails, so a failure leaves two
        // events and not one.
        QTRY_VERIFY(RecordingAnalytics::sent().contains("forgot_password|result=initiated"));
        QTRY_VERIFY(RecordingAnalytics::sent().contains(
            "forgot_password|result=failure,error_message=Unknown error occured."));
    }

    // Walks one state through requesting the code, a refused reset and an accepted one. The final
    // call log holds only "forgot" and "reset", which also proves that the refused attempt never
    // reached the actions.
    void resetGoesThroughBothPhases()
    {
        Script script;
        ForgotPasswordScreenState state;
        state.setActions(script.actions());
        QSignalSpy reset(&state, &ForgotPasswordScreenState::passwordReset);
        state.setProperty("email", email);
        state.submitRequest();
        QTRY_VERIFY(state.codeSent());
        QVERIFY(state.resetText().startsWith("We have sent an email to reader@example.com.\nPlease copy"));

        state.submitReset(); // no code, no password yet
        // Read straight after submitReset() without waiting, so the field errors have to be set
        // before it returns.
        QCOMPARE(state.codeError(), QStringLiteral("Confirmation code cannot be empty"));
        QCOMPARE(state.newPasswordError(), QStringLiteral("Password cannot be empty"));
        state.setProperty("confirmationCode", "654321");
        state.setProperty("newPassword", "New-Secret-2");
        // Taken after the first phase, so only a message caused by the reset itself is counted.
        const int before = SnackBar::instance().count();
        state.submitReset();
        QTRY_COMPARE(reset.count(), 1);
        QCOMPARE(messageSince(before), QStringLiteral("Successfully reset password. Please login to continue."));
        QCOMPARE(script.calls, QStringList({"forgot " + email, "reset " + email + " 654321"}));
        QTRY_VERIFY(RecordingAnalytics::sent().contains("forgot_password|result=success"));
    }

    void resetMessages_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        // The codes whose own message is passed on differ only in name, so each code doubles as
        // its row's name.
        for (const char *code : {"InvalidParameterException", "CodeMismatchException", "ExpiredCodeException",
                                 "InvalidPasswordException", "UserNotConfirmedException", "LimitExceededException"})
            QTest::newRow(code) << code << "Cognito says no";
        QTest::newRow("other Cognito code") << "NotAuthorizedException" << "Unknown client error occurred";
        QTest::newRow("not a Cognito error") << "other" << "Unknown error occurred";
    }

    void resetMessages()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        Script script{{code}};
        ForgotPasswordScreenState state;
        state.setActions(script.actions());
        QSignalSpy reset(&state, &ForgotPasswordScreenState::passwordReset);
        const int before = SnackBar::instance().count();
        // Calls the second phase directly, without requesting a code first, so resetPassword()
        // must not rely on codeSent.
        syncWait(state.resetPassword(email, "1", "pw"));
        QCOMPARE(messageSince(before), message);
        QCOMPARE(reset.count(), 0);
        QTRY_VERIFY(RecordingAnalytics::sent().contains("forgot_password|result=failure,error_message=" + message));
    }

    // Covers an error and three successes arriving after their states are deleted. A coroutine
    // that touched its state after resuming would use freed memory, so each has to notice the
    // deletion before it acts on the answer.
    void answersAfterTheScreenIsGoneAreDropped()
    {
        Script failing{{"NotAuthorizedException"}};
        Script succeeding;
        const int before = SnackBar::instance().count();
        auto *login = new LoginScreenState;
        login->setActions(failing.actions());
        auto *signUp = new SignUpScreenState;
        signUp->setActions(succeeding.actions());
        auto *confirmation = new ConfirmationScreenState;
        confirmation->setActions(succeeding.actions());
        auto *forgot = new ForgotPasswordScreenState;
        forgot->setActions(succeeding.actions());
        QSignalSpy signedUp(signUp, &SignUpScreenState::signedUp);
        // A QCoro task starts running when it is called, so after this line four requests are
        // waiting for their answers. The tuple keeps the tasks so that they can be waited for
        // later.
        auto tasks = std::make_tuple(login->login(email, "pw"), signUp->signUp(email, "pw", "Ann"),
                                     confirmation->confirm(email, "1"), forgot->requestCode(email));
        // No event loop turn lies between the calls and the deletions, so the 5 ms timers cannot
        // have fired and each answer is sure to come too late.
        delete login;
        delete signUp;
        delete confirmation;
        delete forgot;
        // Waits until each coroutine has run to its end, otherwise the checks below could pass
        // merely because no answer had come yet. The tasks are moved because a QCoro task cannot
        // be copied.
        syncWait(std::move(std::get<0>(tasks)));
        syncWait(std::move(std::get<1>(tasks)));
        syncWait(std::move(std::get<2>(tasks)));
        syncWait(std::move(std::get<3>(tasks)));
        QCOMPARE(SnackBar::instance().count(), before);
        QCOMPARE(signedUp.count(), 0);
        QTest::qWait(10);
        // Filtering on "result=" lets the four screen views through and catches the outcomes,
        // including the "result=initiated" of the reset request.
        QVERIFY(RecordingAnalytics::sent().filter("result=").isEmpty());
    }
};

// Starts a QCoreApplication without a GUI. The event loop it provides is needed by the timers
// behind the scripted answers.
QTEST_GUILESS_MAIN(TestAuthScreens)
#include "tst_auth_screens.moc"
