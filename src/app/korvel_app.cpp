#include "korvel_app.h"

#include "provider/authenticated_provider.h"
#include "service/user_service.h"

KorvelApp &KorvelApp::instance()
{
    static KorvelApp *app = new KorvelApp; // lives as long as the process
    return *app;
}

AuthenticatedProvider *KorvelApp::authenticatedProvider()
{
    if (!m_authenticatedProvider)
        m_authenticatedProvider = new AuthenticatedProvider(UserService::instance(), this);
    return m_authenticatedProvider;
}
