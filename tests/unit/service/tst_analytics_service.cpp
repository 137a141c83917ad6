// The event catalogue: every operation's event type, attributes (in order) and authChanged
// flag, one client per run shared by concurrent first calls, and no failure ever reaching
// the caller.
#include "service/analytics/client.h"
#include "service/analytics_service.h"

#include "sync_wait.h"
#include <QCoroTimer>
#include <QRegularExpression>
#include <QTest>
#include <functional>

namespace {

// Records what the catalogue hands over; fails every send while `failing` is set.
class RecordingSink : public AnalyticsSink
{
public:
    // One line per delivered event, such as "login|result=success|authChanged". Failed sends leave
    // no line.
    QStringList sent;
    bool failing = false;
    // Read when a send begins, so a test has to set it before calling the service.
    std::chrono::milliseconds answerAfter{1};

    QCoro::Task<> sendEvent(QString eventType, AnalyticsAttributes attributes, bool authChanged) override
    {
        co_await QCoro::sleepFor(answerAfter);
        // Checked after the sleep, so a failure comes out of a suspended coroutine, as a network
        // error would, and not out of the call itself.
        if (failing)
            throw std::runtime_error("no network");
        QStringList pairs;
        // The pairs keep the order in which they were handed over, so the expected strings check
        // attribute order too.
        for (const auto &[name, value] : attributes)
            pairs.append(name + QLatin1Char('=') + value);
        // The flag is written only when it is set; an expected string without it therefore demands
        // false.
        sent.append(eventType + QLatin1Char('|') + pairs.join(',') + (authChanged ? "|authChanged" : ""));
    }
    QCoro::Task<> sendScreenView(QString screenName) override
    {
        // Screen views and exceptions pass through sendEvent, so they share its delay, failure
        // switch and text form, with authChanged off.
        return sendEvent(QStringLiteral("screen_view"), {{QStringLiteral("screen_name"), screenName}}, false);
    }
    QCoro::Task<> sendException(QString message) override
    {
        return sendEvent(QStringLiteral("exception"), {{QStringLiteral("error_message"), message}}, false);
    }
};

// One sink for the whole run, because the service keeps the first client it gets. Tests must clear
// sent and put failing and answerAfter back instead of making a new sink.
std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
int creations = 0;

QCoro::Task<std::shared_ptr<AnalyticsSink>> slowCreation()
{
    // Counted before the first suspension, so the number is right as soon as the first caller has
    // returned. The 30 ms that follow leave time for other calls to arrive while no client exists
    // yet.
    ++creations;
    co_await QCoro::sleepFor(std::chrono::milliseconds(30));
    co_return std::shared_ptr<AnalyticsSink>(sink); // a copy: QCoro moves from a returned lvalue
}

using Operation = std::function<QCoro::Task<>()>;

// Awaits the tasks one after the other, though they run side by side since each began when it was
// made. The vector is taken by value so that the coroutine frame owns the tasks until the last is
// done.
QCoro::Task<> all(std::vector<QCoro::Task<>> tasks)
{
    for (auto &task : tasks)
        co_await std::move(task);
}

} // namespace

// Lets a std::function be stored as a column of test data and be read back with QFETCH.
Q_DECLARE_METATYPE(Operation)

class TestAnalyticsService : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. The factory is accepted only as long as no client has been made,
    // as the last check of the next test shows.
    void initTestCase() { QVERIFY(AnalyticsService::setClientFactory(slowCreation)); }

    // Has to stay the first test: Qt Test runs slots in the order they are declared, and the
    // counts here rely on no earlier call to the service.
    void concurrentFirstCallsShareOneClient()
    {
        std::vector<QCoro::Task<>> tasks;
        tasks.push_back(AnalyticsService::sendHomeScreenView());
        tasks.push_back(AnalyticsService::sendLoginScreenView());
        tasks.push_back(AnalyticsService::sendException("first"));
        // Three calls are under way without a turn of the event loop. The first started the
        // creation and the others wait for it, so there is one creation and nothing sent yet.
        QCOMPARE(creations, 1);
        QVERIFY(sink->sent.isEmpty());
        syncWait(all(std::move(tasks)));
        // A call made after the client exists uses it at once: three events from before plus this
        // one make 4, with creations still at 1.
        syncWait(AnalyticsService::sendSettingsScreenView());
        QCOMPARE(creations, 1);
        QCOMPARE(sink->sent.size(), 4);
        QVERIFY2(!AnalyticsService::setClientFactory(slowCreation), "the client is never replaced");
    }

    void catalogue_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("event");
        // Turns a service function and its expected line into a data row; the operation is stored
        // here and called in catalogue().
        const auto row = [](const char *name, Operation operation, const char *event) {
            QTest::newRow(name) << operation << QString::fromLatin1(event);
        };
        row("home", AnalyticsService::sendHomeScreenView, "screen_view|screen_name=home");
        row("login screen", AnalyticsService::sendLoginScreenView, "screen_view|screen_name=login");
        row("sign-up screen", AnalyticsService::sendSignupScreenView, "screen_view|screen_name=sign_up");
        row("confirmation", AnalyticsService::sendConfirmationScreenView, "screen_view|screen_name=confirmation");
        row("forgot password screen", AnalyticsService::sendForgotPasswordScreenView, "screen_view|screen_name=forgot_password");
        row("library", AnalyticsService::sendLibraryScreenView, "screen_view|screen_name=library");
        row("detail", AnalyticsService::sendDetailScreenView, "screen_view|screen_name=detail");
        row("read", AnalyticsService::sendReadScreenView, "screen_view|screen_name=read");
        row("document", AnalyticsService::sendDocumentScreenView, "screen_view|screen_name=document");
        row("listen", AnalyticsService::sendListenScreenView, "screen_view|screen_name=listen");
        row("highlights", AnalyticsService::sendHighlightsScreenView, "screen_view|screen_name=highlights");
        row("settings", AnalyticsService::sendSettingsScreenView, "screen_view|screen_name=settings");
        // authChanged appears in three rows: login success, sign-up success and logout. Failures
        // and the e-mail confirmation go without it, so they leave the kept credentials alone.
        row("login success", AnalyticsService::sendLoginSuccessEvent, "login|result=success|authChanged");
        row("login failure", AnalyticsService::sendLoginFailureEvent, "login|result=failure");
        row("sign-up success", AnalyticsService::sendSignupSuccessEvent, "sign_up|result=success|authChanged");
        row("sign-up failure", AnalyticsService::sendSignupFailureEvent, "sign_up|result=failure");
        row("confirmed", AnalyticsService::sendEmailConfirmationSuccessEvent, "email_confirmation|result=success");
        // Functions that take a message are wrapped in a lambda that fixes the argument, because
        // Operation takes none.
        row("not confirmed", [] { return AnalyticsService::sendEmailConfirmationFailureEvent("Invalid code"); },
            "email_confirmation|result=failure,error_message=Invalid code");
        row("reset initiated", AnalyticsService::sendForgotPasswordInitiatedEvent, "forgot_password|result=initiated");
        row("reset done", AnalyticsService::sendForgotPasswordSuccessEvent, "forgot_password|result=success");
        row("reset failed", [] { return AnalyticsService::sendForgotPasswordFailedEvent("Unknown error occured."); },
            "forgot_password|result=failure,error_message=Unknown error occured.");
        row("logout", AnalyticsService::sendLogoutSuccessEvent, "logout|result=success|authChanged");
        row("upload initiated", AnalyticsService::sendUploadBookInitiatedEvent, "upload_book|result=initiated");
        row("upload cancelled", AnalyticsService::sendUploadBookCancelledEvent, "upload_book|result=cancelled");
        row("upload success", AnalyticsService::sendUploadBookSuccessEvent, "upload_book|result=success");
        row("upload failure", AnalyticsService::sendUploadBookFailureEvent, "upload_book|result=failure");
        row("delete initiated", AnalyticsService::sendDeleteBookInitiatedEvent, "delete_book|result=initiated");
        row("delete success", AnalyticsService::sendDeleteBookSuccessEvent, "delete_book|result=success");
        row("delete failure", AnalyticsService::sendDeleteBookFailureEvent, "delete_book|result=failure");
        row("notion initiated", AnalyticsService::sendNotionSyncSetupInitiatedEvent, "notion_sync_setup|result=initiated");
        row("notion success", AnalyticsService::sendNotionSyncSetupSuccessEvent, "notion_sync_setup|result=success");
        // Called here without a message and below with one: without it the error_message attribute
        // is absent, not empty.
        row("notion failure", [] { return AnalyticsService::sendNotionSyncSetupFailureEvent(); },
            "notion_sync_setup|result=failure");
        row("notion page failed",
            [] { return AnalyticsService::sendNotionSyncSetupFailureEvent("Failed to load Notion setup webview 404"); },
            "notion_sync_setup|result=failure,error_message=Failed to load Notion setup webview 404");
        row("notion disabled", AnalyticsService::sendNotionSyncDisableSuccessEvent, "notion_sync_disable|result=success");
        row("notion not disabled", AnalyticsService::sendNotionSyncDisableFailureEvent, "notion_sync_disable|result=failure");
        row("exception", [] { return AnalyticsService::sendException("Failed to list books"); },
            "exception|error_message=Failed to list books");
    }
    void catalogue()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, event);
        // The sink still holds the lines of earlier rows. With it cleared, the comparison also
        // proves that the operation sent exactly one event.
        sink->sent.clear();
        syncWait(operation());
        QCOMPARE(sink->sent, QStringList{event});
    }

    void failedSendsNeverReachTheCaller()
    {
        // The send now throws "no network" inside the sink. syncWait would pass that on, so
        // returning normally shows that the service caught it.
        sink->failing = true;
        // ignoreMessage also fails the test when the warning does not come, so the failure has to
        // be logged with event type and reason.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("delete_book.*no network"));
        syncWait(AnalyticsService::sendDeleteBookFailureEvent());
        // An exception event that fails is only logged; it does not set off another exception
        // event.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("exception event was not sent.*no network"));
        syncWait(AnalyticsService::sendException("Failed to create bookmark"));
        // The sink is shared, so leaving this set would make the sends of the following tests
        // fail.
        sink->failing = false;
    }

    // At quit the events still on their way are waited for, but only for so long.
    void quitWaitsForEventsOnTheirWay_data()
    {
        QTest::addColumn<int>("answerAfterMs");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<bool>("arrived");
        // 300 ms to answer within a limit of 10 s arrives; 3 s against a limit of 100 ms does not.
        QTest::newRow("answered in time") << 300 << 10000 << true;
        QTest::newRow("server too slow") << 3000 << 100 << false;
    }
    void quitWaitsForEventsOnTheirWay()
    {
        QFETCH(int, answerAfterMs);
        QFETCH(int, waitMs);
        sink->sent.clear();
        sink->answerAfter = std::chrono::milliseconds(answerAfterMs);
        {
            auto settings = AnalyticsService::sendSettingsScreenView(); // begun, never awaited
            auto logout = AnalyticsService::sendLogoutSuccessEvent();
            // Both sends count as under way as soon as the calls return, before the event loop has
            // run.
            QCOMPARE(AnalyticsService::sending(), 2);
            // Returns when nothing is left to send or the time is up, so in the first row it need
            // not use up its 10 s.
            AnalyticsService::finishSending(std::chrono::milliseconds(waitMs));
            QTEST(sink->sent.size() == 2, "arrived");
            // Running out of time cancels nothing: in the slow row both sends are still counted
            // afterwards.
            QCOMPARE(AnalyticsService::sending(), sink->sent.size() == 2 ? 0 : 2);
            // Sees the slow sends through to their end, so that their lines and their count do not
            // spill into what runs next.
            syncWait(std::move(settings));
            syncWait(std::move(logout));
        }
        sink->answerAfter = std::chrono::milliseconds(1);
        QCOMPARE(AnalyticsService::sending(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAnalyticsService)
#include "tst_analytics_service.moc"
