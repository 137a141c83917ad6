#include "korvel_app.h"

#include "root_singletons.h"

#include "provider/authenticated_provider.h"
#include "provider/book_provider.h"
#include "provider/highlight_provider.h"
#include "provider/root_providers.h"
#include "service/analytics_service.h"
#include "service/book_service.h"
#include "service/user_service.h"

#include <QElapsedTimer>
#include <QJSEngine>
#include <QEventLoop>
#include <QTimer>

KorvelApp &KorvelApp::instance()
{
    static KorvelApp *app = new KorvelApp; // lives as long as the process
    return *app;
}

KorvelApp::KorvelApp()
{
    RootProviders::handOver({
        [this] { return authenticatedProvider(); },
        [this] { return bookProvider(); },
        [this] { return highlightProvider(); },
    });
}

AuthenticatedProvider *KorvelApp::authenticatedProvider()
{
    if (!m_authenticatedProvider)
        m_authenticatedProvider = new AuthenticatedProvider(UserService::instance(), this);
    return m_authenticatedProvider;
}

BookProvider *KorvelApp::bookProvider()
{
    if (!m_bookProvider)
        m_bookProvider = new BookProvider(BookService::instance(), UserService::instance().sessionGeneration(), this);
    return m_bookProvider;
}

HighlightProvider *KorvelApp::highlightProvider()
{
    if (!m_highlightProvider)
        m_highlightProvider =
            new HighlightProvider(BookService::instance(), UserService::instance().sessionGeneration(), this);
    return m_highlightProvider;
}

void KorvelApp::finishWrites(std::chrono::milliseconds timeout)
{
    QElapsedTimer elapsed;
    elapsed.start();
    if (m_bookProvider && m_bookProvider->pendingWrites() > 0) {
        QEventLoop wait;
        connect(m_bookProvider, &BookProvider::writesSettled, &wait, &QEventLoop::quit);
        QTimer::singleShot(timeout, &wait, &QEventLoop::quit);
        wait.exec();
    }
    const auto left = timeout - std::chrono::milliseconds(elapsed.elapsed());
    if (left > std::chrono::milliseconds::zero())
        AnalyticsService::finishSending(left);
}

namespace {
template<typename Provider>
Provider *forQml(Provider *provider)
{
    QJSEngine::setObjectOwnership(provider, QJSEngine::CppOwnership);
    return provider;
}
} // namespace

AuthenticatedProvider *AuthenticatedProviderSingleton::create(QQmlEngine *, QJSEngine *)
{
    return forQml(KorvelApp::instance().authenticatedProvider());
}

BookProvider *BookProviderSingleton::create(QQmlEngine *, QJSEngine *)
{
    return forQml(KorvelApp::instance().bookProvider());
}

HighlightProvider *HighlightProviderSingleton::create(QQmlEngine *, QJSEngine *)
{
    return forQml(KorvelApp::instance().highlightProvider());
}
