/*
 * Counts and sends home screen views: the auth provider's signal sends one per turn to signed out,
 * the settings provider's one per change while signed out, both through signedOutBuilt().
 */
#include "home_page_state.h"

#include "core/fire_and_forget.h"
#include "provider/authenticated_provider.h"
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
    const auto follow = [this] {
        const int state = int(m_auth->state());
        // A changed signal that leaves the state as it was sends no second view.
        const bool turned = state != m_lastState;
        m_lastState = state;
        if (turned && m_auth->state() == AuthenticatedProvider::State::SignedOut)
            signedOutBuilt();
    };
    connect(auth, &AuthenticatedProvider::changed, this, follow);
    if (settings) {
        connect(settings, &SettingsProvider::changed, this, [this] {
            if (m_auth && m_auth->state() == AuthenticatedProvider::State::SignedOut)
                signedOutBuilt();
        });
    }
    // No signal announces a state that is already set, so a start signed out is counted here.
    follow();
}

void HomePageState::signedOutBuilt()
{
    ++m_sent;
    fireAndForget(AnalyticsService::sendHomeScreenView());
}
