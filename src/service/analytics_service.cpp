/*
 * Turns each named usage event into a call on one analytics client shared by the process. The
 * public operations pick fixed names and attributes and pass them to the coroutines event() and
 * screenView(), which await the client, send, and turn failures into log lines. A Sending object
 * in each coroutine keeps the count that finishSending() waits on. The factory has to be installed
 * before the first send creates the client, because from then on it can no longer be replaced.
 */
#include "analytics_service.h"

#include "analytics/client.h"
#include "aws/cognito_user.h"
#include "core/clock.h"
#include "core/deployment_settings.h"
#include "core/http_client.h"
#include "core/logging.h"
#include "core/preferences_store.h"
#include "core/shared_task.h"
#include "settings_service.h"
#include "user_service.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace {

using SharedClient = SharedTask<std::shared_ptr<AnalyticsSink>>;

// Kept for the whole process: never replaced, not even at logout.
struct ServiceState
{
    AnalyticsService::ClientFactory factory; // none: events are dropped
    // Null until the first send that needs it; once set, setClientFactory() refuses a new factory.
    std::unique_ptr<SharedClient> client;
    int sending = 0;                  // events begun and not yet answered
    QPointer<QEventLoop> quitWaiting; // finishSending() waiting for them
};

ServiceState &state()
{
    // Allocated and never deleted, so a send that ends while the process is shutting down still
    // finds its counter.
    static auto *service = new ServiceState;
    return *service;
}

// Counts one event on its way for as long as it lives.
class Sending
{
public:
    Sending() { ++state().sending; }
    ~Sending()
    {
        // Only the last send to end wakes the waiter: with two under way the count goes 2 to 1
        // without a quit, then 1 to 0 with one. The QPointer is null again once the waiting loop
        // is gone.
        ServiceState &service = state();
        if (--service.sending == 0 && service.quitWaiting)
            service.quitWaiting->quit();
    }
    // A copy would lower the count a second time for an event that was counted once.
    Sending(const Sending &) = delete;
    Sending &operator=(const Sending &) = delete;
};

QCoro::Task<std::shared_ptr<AnalyticsSink>> theClient()
{
    // The client is stored before the await, so calls arriving while it is still being made await
    // the same SharedTask instead of running the factory again.
    ServiceState &service = state();
    if (!service.client)
        service.client = std::make_unique<SharedClient>(service.factory());
    co_return co_await service.client->result();
}

// No client for this run (a test of one screen): nothing is sent.
bool noClient()
{
    return !state().factory && !state().client;
}

// The parameters are taken by value because the coroutine outlives its caller's statement: they
// must still be there after each suspension.
QCoro::Task<> event(QString type, AnalyticsAttributes attributes, bool authChanged = false)
{
    // Declared first, so it lives until the coroutine ends and the count covers both the client's
    // creation and the send.
    const Sending sending;
    if (noClient()) {
        qCDebug(lcAnalytics) << "The" << type << "event was dropped: no analytics client in this run";
        co_return;
    }
    // No exception may leave here, since callers discard the task. A session change is an expected
    // end and is logged at debug level; other failures are warnings.
    try {
        const std::shared_ptr<AnalyticsSink> client = co_await theClient();
        co_await client->sendEvent(type, std::move(attributes), authChanged);
    } catch (const SessionError &e) {
        qCDebug(lcAnalytics) << "The" << type << "event was dropped as the session changed twice:" << e.what();
    } catch (const std::exception &e) {
        qCWarning(lcAnalytics) << "The" << type << "event was not sent:" << e.what();
    } catch (...) {
        qCWarning(lcAnalytics) << "The" << type << "event was not sent";
    }
}

QCoro::Task<> screenView(QString screenName)
{
    const Sending sending;
    if (noClient()) {
        qCDebug(lcAnalytics) << "The" << screenName << "screen view was dropped: no analytics client in this run";
        co_return;
    }
    try {
        const std::shared_ptr<AnalyticsSink> client = co_await theClient();
        co_await client->sendScreenView(screenName);
    } catch (const SessionError &e) {
        qCDebug(lcAnalytics) << "The" << screenName << "screen view was dropped as the session changed twice:" << e.what();
    } catch (const std::exception &e) {
        qCWarning(lcAnalytics) << "The" << screenName << "screen view was not sent:" << e.what();
    } catch (...) {
        qCWarning(lcAnalytics) << "The" << screenName << "screen view was not sent";
    }
}

// Not a coroutine itself: it copies the character pointers into QStrings and returns the task of
// event(), so nothing refers to them later.
QCoro::Task<> result(const char *type, const char *value, bool authChanged = false)
{
    return event(QString::fromLatin1(type), {{QStringLiteral("result"), QString::fromLatin1(value)}}, authChanged);
}

// Sends two attributes, in this order: result, which is "failure", and error_message with the
// given text.
QCoro::Task<> failure(const char *type, const QString &message)
{
    return event(QString::fromLatin1(type),
                 {{QStringLiteral("result"), QStringLiteral("failure")}, {QStringLiteral("error_message"), message}});
}

} // namespace

// Nothing is looked up when the factory is made: `users` is called and the token read when the
// factory runs, at the first send. The lambda reads its captures from the stored factory, so that
// one has to stay in place while it runs.
AnalyticsService::ClientFactory AnalyticsService::pinpointClient(std::function<UserService &()> users,
                                                                std::shared_ptr<PreferencesStore> preferences)
{
    // The installation's device token (made on first use), then the client.
    return [users = std::move(users), preferences = std::move(preferences)]() -> QCoro::Task<std::shared_ptr<AnalyticsSink>> {
        const QString deviceToken = SettingsService(preferences).pinpointDeviceToken();
        const DeploymentSettings &deployment = DeploymentSettings::current();
        // The HTTP client is the one of the thread that sends first, as the factory runs inside
        // that call.
        co_return std::make_shared<AnalyticsClient>(deviceToken, AnalyticsIdentity::of(users()), DeviceInfo::current(),
                                                    PinpointEndpoint{deployment.pinpointUrl, deployment.pinpointAppId},
                                                    HttpClient::forThisThread(), Clock::system());
    };
}

bool AnalyticsService::hasClientFactory()
{
    return static_cast<bool>(state().factory);
}

bool AnalyticsService::setClientFactory(ClientFactory factory)
{
    ServiceState &service = state();
    // Events dropped for want of a factory create no client, so a factory can still be installed
    // after them.
    if (service.client)
        return false;
    service.factory = std::move(factory);
    return true;
}

int AnalyticsService::sending()
{
    return state().sending;
}

void AnalyticsService::finishSending(std::chrono::milliseconds timeout)
{
    ServiceState &service = state();
    if (service.sending == 0)
        return;
    // A nested event loop lets network replies and timers go on while the caller is held here.
    // With two events under way and a timeout of 2000 ms, answers after 300 ms end the wait at 300
    // ms; without answers it ends at 2000 ms with the events still counted by sending().
    QEventLoop wait;
    service.quitWaiting = &wait;
    // The loop is the timer's context object, so a timeout that comes after the loop is destroyed
    // does nothing.
    QTimer::singleShot(timeout, &wait, &QEventLoop::quit);
    wait.exec();
}

// The strings in these one-line operations reach the sink unchanged, so altering one alters what
// is recorded.
QCoro::Task<> AnalyticsService::sendHomeScreenView() { return screenView(QStringLiteral("home")); }
QCoro::Task<> AnalyticsService::sendLoginScreenView() { return screenView(QStringLiteral("login")); }
QCoro::Task<> AnalyticsService::sendSignupScreenView() { return screenView(QStringLiteral("sign_up")); }
QCoro::Task<> AnalyticsService::sendConfirmationScreenView() { return screenView(QStringLiteral("confirmation")); }
QCoro::Task<> AnalyticsService::sendForgotPasswordScreenView() { return screenView(QStringLiteral("forgot_password")); }
QCoro::Task<> AnalyticsService::sendLibraryScreenView() { return screenView(QStringLiteral("library")); }
QCoro::Task<> AnalyticsService::sendDetailScreenView() { return screenView(QStringLiteral("detail")); }
QCoro::Task<> AnalyticsService::sendReadScreenView() { return screenView(QStringLiteral("read")); }
QCoro::Task<> AnalyticsService::sendDocumentScreenView() { return screenView(QStringLiteral("document")); }
QCoro::Task<> AnalyticsService::sendListenScreenView() { return screenView(QStringLiteral("listen")); }
QCoro::Task<> AnalyticsService::sendHighlightsScreenView() { return screenView(QStringLiteral("highlights")); }
QCoro::Task<> AnalyticsService::sendSettingsScreenView() { return screenView(QStringLiteral("settings")); }

// The true marks an event after which the user is a different one, making the client fetch
// credentials again before it signs. Sign-up and logout success pass it too; the failures do not,
// as the user stays the same.
QCoro::Task<> AnalyticsService::sendLoginSuccessEvent() { return result("login", "success", true); }
QCoro::Task<> AnalyticsService::sendLoginFailureEvent() { return result("login", "failure"); }
QCoro::Task<> AnalyticsService::sendSignupSuccessEvent() { return result("sign_up", "success", true); }
QCoro::Task<> AnalyticsService::sendSignupFailureEvent() { return result("sign_up", "failure"); }
QCoro::Task<> AnalyticsService::sendEmailConfirmationSuccessEvent() { return result("email_confirmation", "success"); }

QCoro::Task<> AnalyticsService::sendEmailConfirmationFailureEvent(QString message)
{
    return failure("email_confirmation", message);
}

QCoro::Task<> AnalyticsService::sendForgotPasswordInitiatedEvent() { return result("forgot_password", "initiated"); }
QCoro::Task<> AnalyticsService::sendForgotPasswordSuccessEvent() { return result("forgot_password", "success"); }

QCoro::Task<> AnalyticsService::sendForgotPasswordFailedEvent(QString message)
{
    return failure("forgot_password", message);
}

QCoro::Task<> AnalyticsService::sendLogoutSuccessEvent() { return result("logout", "success", true); }
QCoro::Task<> AnalyticsService::sendUploadBookInitiatedEvent() { return result("upload_book", "initiated"); }
QCoro::Task<> AnalyticsService::sendUploadBookCancelledEvent() { return result("upload_book", "cancelled"); }
QCoro::Task<> AnalyticsService::sendUploadBookSuccessEvent() { return result("upload_book", "success"); }
QCoro::Task<> AnalyticsService::sendUploadBookFailureEvent() { return result("upload_book", "failure"); }
QCoro::Task<> AnalyticsService::sendDeleteBookInitiatedEvent() { return result("delete_book", "initiated"); }
QCoro::Task<> AnalyticsService::sendDeleteBookSuccessEvent() { return result("delete_book", "success"); }
QCoro::Task<> AnalyticsService::sendDeleteBookFailureEvent() { return result("delete_book", "failure"); }
QCoro::Task<> AnalyticsService::sendNotionSyncSetupInitiatedEvent() { return result("notion_sync_setup", "initiated"); }
QCoro::Task<> AnalyticsService::sendNotionSyncSetupSuccessEvent() { return result("notion_sync_setup", "success"); }

QCoro::Task<> AnalyticsService::sendNotionSyncSetupFailureEvent(std::optional<QString> message)
{
    // Only an absent message leaves out error_message; an empty one is still sent as an attribute.
    if (message)
        return failure("notion_sync_setup", *message);
    return result("notion_sync_setup", "failure");
}

QCoro::Task<> AnalyticsService::sendNotionSyncDisableSuccessEvent() { return result("notion_sync_disable", "success"); }
QCoro::Task<> AnalyticsService::sendNotionSyncDisableFailureEvent() { return result("notion_sync_disable", "failure"); }

// Ends normally whether or not the send succeeds, so it can be called from inside another
// operation's error handling.
QCoro::Task<> AnalyticsService::sendException(QString message)
{
    const Sending sending;
    try {
        const std::shared_ptr<AnalyticsSink> client = co_await theClient();
        co_await client->sendException(message);
    } catch (const SessionError &e) {
        qCDebug(lcAnalytics) << "The exception event was dropped as the session changed twice:" << e.what();
    } catch (const std::exception &e) {
        qCWarning(lcAnalytics) << "The exception event was not sent:" << e.what();
    } catch (...) {
        qCWarning(lcAnalytics) << "The exception event was not sent";
    }
}
