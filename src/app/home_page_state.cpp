#include "home_page_state.h"

#include "core/fire_and_forget.h"
#include "provider/root_objects.h"
#include "provider/settings_provider.h"
#include "service/analytics_service.h"

HomePageState::HomePageState(QObject *parent)
    : HomePageState(RootObjects::authenticated(), RootObjects::settings(), parent)
{
}

HomePageState::HomePageState(AuthenticatedProvider *auth, SettingsProvider *settings, QObject *parent)
    : QObject(parent), m_auth(auth)
{
    connect(auth, &AuthenticatedProvider::changed, this, &HomePageState::follow);
    if (settings) {
        connect(settings, &SettingsProvider::changed, this, [this] {
            if (m_shown == AuthenticatedProvider::State::SignedOut)
                signedOutBuilt();
        });
    }
    follow();
}

void HomePageState::setWindow(QQuickWindow *window)
{
    if (window == m_window)
        return;
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    emit windowChanged();
    if (m_window && !m_drawn) {
        // Emitted by the render thread: taken up on this object's thread.
        connect(m_window, &QQuickWindow::frameSwapped, this, [this] {
            if (m_drawn)
                return;
            m_drawn = true;
            follow();
        }, Qt::QueuedConnection);
    }
}

void HomePageState::follow()
{
    const auto shown = m_drawn && m_auth ? m_auth->state() : AuthenticatedProvider::State::Undecided;
    if (shown == m_shown)
        return;
    m_shown = shown;
    emit shownStateChanged();
    if (m_shown == AuthenticatedProvider::State::SignedOut)
        signedOutBuilt();
}

void HomePageState::signedOutBuilt()
{
    ++m_sent;
    fireAndForget(AnalyticsService::sendHomeScreenView());
}
