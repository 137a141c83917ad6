#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AnalyticsSink;
class PreferencesStore;
class UserService;

// The one way screens and services report usage: one operation per event. Each hands
// its event to the run's single analytics client (made by the first call; calls made
// meanwhile wait for that same creation) and returns a task nobody needs to wait for:
// it never fails, whatever becomes of the send.
class AnalyticsService
{
public:
    using ClientFactory = std::function<QCoro::Task<std::shared_ptr<AnalyticsSink>>()>;

    // The run's client: Amazon Pinpoint as the deployment names it, for the user of
    // `users`, with the installation's device token kept in `preferences`.
    static ClientFactory pinpointClient(std::function<UserService &()> users,
                                        std::shared_ptr<PreferencesStore> preferences);

    // How the client is made: the application root installs pinpointClient unless a test or
    // benchmark installed its own. Only before the first send; false afterwards. Without
    // one, events are dropped.
    static bool setClientFactory(ClientFactory factory);
    static bool hasClientFactory();

    // Events begun and not yet answered.
    static int sending();
    // Waits, for at most `timeout`, until every event begun has been answered: at quit,
    // so that the last screen views are not lost with the process.
    static void finishSending(std::chrono::milliseconds timeout);

    static QCoro::Task<> sendHomeScreenView();
    static QCoro::Task<> sendLoginScreenView();
    static QCoro::Task<> sendSignupScreenView();
    static QCoro::Task<> sendConfirmationScreenView();
    static QCoro::Task<> sendForgotPasswordScreenView();
    static QCoro::Task<> sendLibraryScreenView();
    static QCoro::Task<> sendDetailScreenView();
    static QCoro::Task<> sendReadScreenView();
    static QCoro::Task<> sendDocumentScreenView();
    static QCoro::Task<> sendListenScreenView();
    static QCoro::Task<> sendHighlightsScreenView();
    static QCoro::Task<> sendSettingsScreenView();

    static QCoro::Task<> sendLoginSuccessEvent();
    static QCoro::Task<> sendLoginFailureEvent();
    static QCoro::Task<> sendSignupSuccessEvent();
    static QCoro::Task<> sendSignupFailureEvent();
    static QCoro::Task<> sendEmailConfirmationSuccessEvent();
    static QCoro::Task<> sendEmailConfirmationFailureEvent(QString message);
    static QCoro::Task<> sendForgotPasswordInitiatedEvent();
    static QCoro::Task<> sendForgotPasswordSuccessEvent();
    static QCoro::Task<> sendForgotPasswordFailedEvent(QString message);
    static QCoro::Task<> sendLogoutSuccessEvent();
    static QCoro::Task<> sendUploadBookInitiatedEvent();
    static QCoro::Task<> sendUploadBookCancelledEvent();
    static QCoro::Task<> sendUploadBookSuccessEvent();
    static QCoro::Task<> sendUploadBookFailureEvent();
    static QCoro::Task<> sendDeleteBookInitiatedEvent();
    static QCoro::Task<> sendDeleteBookSuccessEvent();
    static QCoro::Task<> sendDeleteBookFailureEvent();
    static QCoro::Task<> sendNotionSyncSetupInitiatedEvent();
    static QCoro::Task<> sendNotionSyncSetupSuccessEvent();
    static QCoro::Task<> sendNotionSyncSetupFailureEvent(std::optional<QString> message = std::nullopt);
    static QCoro::Task<> sendNotionSyncDisableSuccessEvent();
    static QCoro::Task<> sendNotionSyncDisableFailureEvent();

    static QCoro::Task<> sendException(QString message);
};
