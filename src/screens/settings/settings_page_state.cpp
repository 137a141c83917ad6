/*
 * Holds what the settings tab shows and passes its actions on to SettingsActions, SettingsProvider
 * and NotionService. Each user fetch runs through doRefreshUser, and the view reads the result
 * again on userChanged; the first showing, a Notion syncing change and an unlink all start one.
 * Unlinking goes from toggleNotion to a dialog in the view, then through unlink to doUnlink. The
 * member coroutines hold a QPointer to the page and check it after an await, because the page may
 * be gone by then.
 */
#include "settings_page_state.h"

#include "core/deployment_settings.h"
#include "core/fire_and_forget.h"
#include "core/http_client.h"
#include "core/logging.h"
#include "core/platform.h"
#include "core/preferences_store.h"
#include "core/snack_bar.h"
#include "provider/root_objects.h"
#include "provider/settings_provider.h"
#include "service/user_service.h"
#include "service/analytics_service.h"
#include "service/notion_service.h"
#include "utils/text_format.h"

#include <QLocale>

namespace {
const QString settingNotSaved = QStringLiteral("Failed to save the setting. Please try again later.");

// Takes the function by value, so the coroutine owns its copy and touches nothing of the page,
// which may disappear during sign-out. If logout throws, the success event is not sent.
QCoro::Task<> logoutThenReport(std::function<QCoro::Task<>()> logout)
{
    // Tasks named: GCC 12 loses co_await temporaries across the suspension.
    QCoro::Task<> signingOut = logout();
    co_await std::move(signingOut);
    QCoro::Task<> reporting = AnalyticsService::sendLogoutSuccessEvent();
    co_await std::move(reporting);
}
// Over the deployment's integration, this thread's HttpClient and the run's UserService.
NotionService *appNotionService()
{
    return new NotionService(NotionOAuthClient::fromDeployment(DeploymentSettings::current()),
                             HttpClient::forThisThread(),
                             [](QString value) { return RootObjects::users().setCognitoAttribute(std::move(value)); });
}
} // namespace

SettingsPageState::SettingsPageState(QObject *parent)
    : SettingsPageState(SettingsActions::production(), RootObjects::settings(), appNotionService(), parent)
{
}

SettingsPageState::SettingsPageState(SettingsActions actions, SettingsProvider *settings, NotionService *notion,
                                     QObject *parent)
    : QObject(parent), m_actions(std::move(actions)), m_settings(settings), m_notion(notion)
{
    // Reparenting takes ownership, so the service must not be null or owned elsewhere. The
    // settings may be null; the theme and e-ink getters and setEInkMode check for that.
    m_notion->setParent(this);
    connect(m_notion, &NotionService::syncingChanged, this, &SettingsPageState::refreshUser);
    if (settings)
        connect(settings, &SettingsProvider::changed, this, &SettingsPageState::settingsChanged);
}

void SettingsPageState::shown()
{
    emit keptChanged(); // read afresh each time: items were opened meanwhile
    // Later showings stop here, so the screen view is sent once and the user is not fetched again
    // on each tab change.
    if (m_shown)
        return;
    m_shown = true;
    fireAndForget(AnalyticsService::sendSettingsScreenView());
    refreshUser();
}

QString SettingsPageState::storageText() const
{
    return m_user ? storageText(m_user->storageUsedBytes) : QString();
}

QString SettingsPageState::storageText(qint64 bytes)
{
    if (bytes <= 0)
        return {};
    // Adding 999,999 before the integer division rounds up: 1 byte gives 1, exactly 2,000,000
    // bytes give 2, and 2,000,001 bytes give 3.
    const qint64 megabytes = (bytes + 999'999) / 1'000'000;
    return QStringLiteral("%1 / 500 MB").arg(megabytes);
}

QString SettingsPageState::keptText() const
{
    // An action that was not set counts as 0 bytes and reads "Nothing yet".
    return keptText(m_actions.keptBytes ? m_actions.keptBytes() : 0);
}

QString SettingsPageState::keptText(qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("Nothing yet");
    // SI units count in thousands, as storageText does, so 1,500,000 bytes read "1.5 MB".
    return QLocale(QLocale::English).formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

void SettingsPageState::removeKept()
{
    if (m_actions.removeKept)
        m_actions.removeKept();
    emit keptChanged();
    SnackBar::instance().show(QStringLiteral("Downloads removed from this computer."));
}

QString SettingsPageState::themeName() const
{
    // Until the settings have loaded the name is empty, so the view does not show a mode that may
    // not be the user's.
    if (!m_settings || !m_settings->isLoaded())
        return {};
    return StringExtension::capitalize(SettingsService::themeModeName(m_settings->themeMode()));
}

bool SettingsPageState::eInkMode() const
{
    return m_settings && m_settings->isLoaded() && m_settings->eInkMode();
}

bool SettingsPageState::androidTiles() const
{
    return Platform::current() == Platform::Os::Android;
}

QUrl SettingsPageState::themeScreen()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Korvel/Settings/theme/ThemeScreen.qml"));
}

QUrl SettingsPageState::linkPage()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Korvel/Settings/notion/LinkPage.qml"));
}

void SettingsPageState::refreshUser()
{
    fireAndForget(doRefreshUser(), "settings user fetch");
}

QCoro::Task<> SettingsPageState::doRefreshUser()
{
    QPointer<SettingsPageState> self(this);
    // Each fetch takes a number and remembers it across the await, so that it can tell later
    // whether a newer one has begun.
    const int fetch = ++m_fetch;
    m_fetching = true;
    emit userChanged();
    std::optional<User> user;
    QString failure;
    try {
        QCoro::Task<std::optional<User>> fetching = m_actions.currentUser();
        user = co_await std::move(fetching);
        if (!user)
            failure = QStringLiteral("Your account details could not be loaded.");
    } catch (const std::exception &e) {
        qCWarning(lcApp) << "Settings could not fetch the user:" << e.what();
        failure = QStringLiteral("Your account details could not be loaded: ") + QString::fromUtf8(e.what());
    }
    // An overtaken answer is dropped whole. If fetch 2 starts while fetch 1 is waiting, fetch 1
    // finds 1 != 2 and leaves, and m_fetching stays true until fetch 2 answers.
    if (!self || fetch != m_fetch)
        co_return;
    m_fetching = false;
    // After a success failure is empty, so this also clears the message of an earlier attempt.
    m_userFailure = failure;
    if (user)
        m_user = std::move(user); // a failed fetch keeps the last user
    emit userChanged();
}

void SettingsPageState::setEInkMode(bool value)
{
    if (!m_settings)
        return;
    // The exception is caught here because the caller is QML; the user gets a message instead.
    try {
        m_settings->updateEInkMode(value);
    } catch (const PreferencesError &e) {
        qCWarning(lcSettings) << "E-ink mode not saved:" << e.what();
        SnackBar::instance().show(settingNotSaved);
        emit settingsChanged(); // the switch shows the value in force
    }
}

void SettingsPageState::toggleNotion()
{
    // Without a loaded user isNotionLinked() is false even if there is a grant, so the switch does
    // nothing until the user is known.
    if (!isUserLoaded() || m_unlinking)
        return;
    if (isNotionLinked()) {
        emit unlinkDialogRequested();
        return;
    }
    fireAndForget(AnalyticsService::sendNotionSyncSetupInitiatedEvent());
    emit linkPageRequested();
}

void SettingsPageState::unlink()
{
    if (m_unlinking)
        return;
    fireAndForget(doUnlink(), "notion unlink");
}

QCoro::Task<> SettingsPageState::doUnlink()
{
    QPointer<SettingsPageState> self(this);
    m_unlinking = true;
    emit unlinkingChanged();
    QCoro::Task<bool> unlinking = m_notion->disableSyncing();
    const bool unlinked = co_await std::move(unlinking);
    if (!self)
        co_return;
    // The user is fetched again before m_unlinking is cleared, whether or not the unlink worked.
    // Until then toggleNotion ignores the switch, so it does not act on the grant as it was before
    // the unlink.
    QCoro::Task<> refreshing = doRefreshUser();
    co_await std::move(refreshing);
    if (!self)
        co_return;
    m_unlinking = false;
    emit unlinkingChanged();
    emit unlinkFinished();
    if (unlinked) {
        fireAndForget(AnalyticsService::sendNotionSyncDisableSuccessEvent());
    } else {
        fireAndForget(AnalyticsService::sendNotionSyncDisableFailureEvent());
        SnackBar::instance().show(QStringLiteral("Failed to disable notion sync. Please try again later."));
    }
}

// Returns at once, with the sign-out still running in its own coroutine.
void SettingsPageState::signOut()
{
    // The frame and this screen go away with the sign-in state: the event does not wait on them.
    fireAndForget(logoutThenReport(m_actions.logout), "sign-out");
}
