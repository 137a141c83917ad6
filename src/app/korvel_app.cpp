/*
 * Builds the objects of the run behind getters that make their object on the first call and keep
 * it for later ones. Each getter calls the getters it depends on, so asking for the highlights
 * also makes the user service, the cache, the book service and the snapshot. Providers are
 * children of the root, while services are held by smart pointers. The getters take no lock, so
 * they belong on one thread. When the run ends, finishWrites() waits, within a limit, for what is
 * still being sent.
 */
#include "korvel_app.h"

#include "root_singletons.h"

#include "provider/authenticated_provider.h"
#include "provider/book_provider.h"
#include "provider/highlight_provider.h"
#include "provider/root_objects.h"
#include "provider/settings_provider.h"
#include "service/analytics_service.h"
#include "service/api/client.h"
#include "service/book_service.h"
#include "service/cache/s3_cache_manager.h"
#include "service/cache/s3_file_service.h"
#include "service/identity_sources.h"
#include "service/offline/library_snapshot.h"
#include "service/settings_service.h"
#include "service/user_service.h"

#include "service/secret_store.h"
#include "core/clock.h"
#include "core/deployment_settings.h"
#include "core/http_client.h"
#include "core/preferences_store.h"
#include "core/session_generation.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <QElapsedTimer>
#include <QJSEngine>
#include <QEventLoop>
#include <QTimer>

KorvelApp &KorvelApp::instance()
{
    // The constructor must not call instance(), not even through an object it makes: entering this
    // initialisation again is undefined.
    static KorvelApp *app = new KorvelApp; // lives as long as the process
    return *app;
}

KorvelApp::KorvelApp()
    : m_preferences(PreferencesStore::openOwn()),
      m_settings(new SettingsProvider(std::make_shared<SettingsService>(m_preferences), this))
{
    m_settings->loadSettings();
    // A factory set before the root was made is kept. The default one is given users() as a
    // function, not the service itself.
    if (!AnalyticsService::hasClientFactory())
        AnalyticsService::setClientFactory(AnalyticsService::pinpointClient([this]() -> UserService & { return users(); },
                                                                            m_preferences));
    // Functions rather than objects are handed over, so that each object can wait until it is
    // asked for.
    RootObjects::handOver({
        .users = [this]() -> UserService & { return users(); },
        .bookService = [this] { return bookService(); },
        .cache = [this] { return cache(); },
        .settings = [this] { return settings(); },
        .authenticated = [this] { return authenticatedProvider(); },
        .books = [this] { return bookProvider(); },
        .highlights = [this] { return highlightProvider(); },
    });
}

KorvelApp::~KorvelApp() = default;

UserService &KorvelApp::users()
{
    if (!m_users)
        m_users = std::make_unique<UserService>(DeploymentSettings::current(), HttpClient::forThisThread(), m_preferences,
                                                std::make_shared<KeychainSecretStore>(), Clock::system());
    return *m_users;
}

std::shared_ptr<S3CacheManager> KorvelApp::cache()
{
    // The application object must exist at the first call: connecting to a null qApp fails, and
    // the index would then not be flushed at quit.
    if (!m_cache) {
        auto files = std::make_shared<S3FileService>(IdentitySources::credentials(users()), HttpClient::forThisThread(),
                                                     Clock::system());
        m_cache = std::make_shared<S3CacheManager>(CacheConfig{}, std::move(files), Clock::system());
        // The index is written before the process quits; a sign-out drops what the last
        // user was downloading.
        connect(qApp, &QCoreApplication::aboutToQuit, m_cache.get(), &S3CacheManager::flushIndex);
        connect(users().sessionGeneration().get(), &SessionGeneration::advanced, m_cache.get(),
                &S3CacheManager::withdrawAll);
    }
    return m_cache;
}

std::shared_ptr<BookService> KorvelApp::bookService()
{
    if (!m_bookService) {
        const DeploymentSettings &deployment = DeploymentSettings::current();
        auto api = std::make_shared<KorvelApiClient>(deployment.apiUrl, HttpClient::forThisThread(),
                                                     IdentitySources::accessToken(users()),
                                                     ApiAnalytics::toAnalyticsService(), users().sessionGeneration());
        // cache() is the same object that RootObjects hands out, so books and covers share one
        // cache.
        m_bookService = std::make_shared<BookService>(std::move(api), cache(), IdentitySources::credentials(users()),
                                                      deployment.bucketUrl, Clock::system(),
                                                      IdentitySources::currentUserId(users()));
    }
    return m_bookService;
}

std::shared_ptr<LibrarySnapshot> KorvelApp::librarySnapshot()
{
    if (!m_librarySnapshot)
        m_librarySnapshot = std::make_shared<LibrarySnapshot>(
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/library"),
            [this] { return users().currentUserName(); });
    return m_librarySnapshot;
}

AuthenticatedProvider *KorvelApp::authenticatedProvider()
{
    if (!m_authenticatedProvider) {
        m_authenticatedProvider = new AuthenticatedProvider(users(), this);
        // What this computer kept of the library is nobody's once the user signed out.
        connect(m_authenticatedProvider, &AuthenticatedProvider::changed, this, [this] {
            // Uses the getter, not the member: the snapshot may not have been made yet. This runs
            // at each change while signed out, not only at the turn.
            if (m_authenticatedProvider->state() == AuthenticatedProvider::State::SignedOut)
                librarySnapshot()->forgetAll();
        });
    }
    return m_authenticatedProvider;
}

BookProvider *KorvelApp::bookProvider()
{
    if (!m_bookProvider)
        m_bookProvider = new BookProvider(bookService(), users().sessionGeneration(), librarySnapshot(), this);
    return m_bookProvider;
}

HighlightProvider *KorvelApp::highlightProvider()
{
    if (!m_highlightProvider) {
        m_highlightProvider =
            new HighlightProvider(bookService(), users().sessionGeneration(), librarySnapshot(), this);
        // The library answered again (Retry, a timer): the highlights catch up too.
        connect(bookProvider(), &BookProvider::reloaded, m_highlightProvider, [highlights = m_highlightProvider] {
            // Highlights with nothing unsent and no failure are left alone when the library
            // reloads. The provider is also the connection's context, so the captured pointer is
            // not used after its deletion.
            if (highlights->unsentChanges() > 0 || !highlights->failure().isEmpty())
                highlights->refresh();
        });
    }
    return m_highlightProvider;
}

void KorvelApp::finishWrites(std::chrono::milliseconds timeout)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // Tests the member, not the getter, which would make a provider while the app is closing.
    if (m_bookProvider && m_bookProvider->pendingWrites() > 0) {
        QEventLoop wait;
        connect(m_bookProvider, &BookProvider::writesSettled, &wait, &QEventLoop::quit);
        QTimer::singleShot(timeout, &wait, &QEventLoop::quit);
        wait.exec();
    }
    const auto left = timeout - std::chrono::milliseconds(elapsed.elapsed());
    // Both waits share one limit: with 3000 ms, writes settled after 1200 leave 1800 for the
    // analytics, and writes that use up the time leave them no wait at all.
    if (left > std::chrono::milliseconds::zero())
        AnalyticsService::finishSending(left);
}

namespace {
template<typename Provider>
Provider *forQml(Provider *provider)
{
    // An engine deletes a singleton it got from create() unless it is marked as owned by C++; the
    // root and other engines would then lose the object.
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
