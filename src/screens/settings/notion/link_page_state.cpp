/*
 * Runs one OAuth attempt to link Notion, driven by the URLs the web view reports. authorizationUrl
 * sends m_state out, handleUrl compares it with the state in the redirect, and exchange passes the
 * code to the NotionService and ends by asking the view to close. m_linking is set at the first
 * redirect and not reset here, so a page starts at most one exchange.
 */
#include "link_page_state.h"

#include "core/fire_and_forget.h"
#include "core/snack_bar.h"
#include "service/analytics_service.h"
#include "service/notion_service.h"
#include "utils/user_agent.h"

#include <QDesktopServices>
#include <QUrlQuery>

#include "core/logging.h"

LinkPageState::LinkPageState(QObject *parent) : QObject(parent) {}

void LinkPageState::setNotionService(NotionService *service)
{
    if (service == m_notion)
        return;
    m_notion = service;
    emit notionServiceChanged();
}

QUrl LinkPageState::authorizationUrl() const
{
    return m_notion ? m_notion->client().authorizationUrl(m_state) : QUrl();
}

QString LinkPageState::userAgent() const
{
    return UserAgent::getUserAgent();
}

void LinkPageState::handleUrl(const QUrl &url)
{
    if (m_linking || !m_notion || !m_notion->client().isRedirect(url))
        return;
    m_linking = true;
    emit linkingChanged();
    const QUrlQuery query(url);
    // The comparison comes before the code is read, so a code that arrives with a foreign state
    // never reaches exchange.
    if (query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != m_state) {
        qCWarning(lcNotion) << "A redirect without this link attempt's state was refused";
        fail(QStringLiteral("the redirect did not come from this attempt"));
        return;
    }
    // Declined access comes back as ?error=access_denied with no code.
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    fireAndForget(exchange(code), "notion link");
}

bool LinkPageState::acceptNavigation(const QUrl &url)
{
    // Without a service there is no flow to compare the URL with, so the view may go anywhere.
    if (!m_notion || m_notion->client().belongsToTheFlow(url))
        return true;
    // Only web addresses are handed to the system; a URL with another scheme is refused without
    // being opened.
    if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
        QDesktopServices::openUrl(url);
    return false;
}

void LinkPageState::fail(const QString &why)
{
    fireAndForget(AnalyticsService::sendNotionSyncSetupFailureEvent(QStringLiteral("Notion link refused: ") + why));
    SnackBar::instance().show(QStringLiteral("Failed to establish link to notion."));
    emit closeRequested();
}

QCoro::Task<> LinkPageState::exchange(QString code)
{
    // The page can be destroyed while the exchange is awaited, so self must be checked before any
    // member is used or signal emitted afterwards.
    QPointer<LinkPageState> self(this);
    QPointer<NotionService> notion = m_notion;
    bool linked = false;
    // An empty code, as after declined access, skips the request and is reported as a failed link.
    if (!code.isEmpty() && notion) {
        QCoro::Task<bool> linking = notion->enableSyncing(code);
        linked = co_await std::move(linking);
    }
    if (!self)
        co_return;
    if (linked) {
        fireAndForget(AnalyticsService::sendNotionSyncSetupSuccessEvent());
    } else {
        fireAndForget(AnalyticsService::sendNotionSyncSetupFailureEvent());
        SnackBar::instance().show(QStringLiteral("Failed to establish link to notion."));
    }
    emit closeRequested();
}

void LinkPageState::loadFailed(const QString &description)
{
    fireAndForget(AnalyticsService::sendNotionSyncSetupFailureEvent(
        QStringLiteral("Failed to load Notion setup webview ") + description));
}
