/*
 * Gathers what the player screen needs from the app's shared objects into one bundle of values and
 * callables. current() hands out a copy of the installed bundle if there is one, and otherwise has
 * production() build a new one on each call. The callables capture shared pointers by value, so a
 * bundle keeps the book service and the cache alive.
 */
#include "listen_services.h"

#include "core/clock.h"
#include "core/deployment_settings.h"
#include "core/http_client.h"
#include "media_controls.h"
#include "provider/book_provider.h"
#include "provider/highlight_provider.h"
#include "provider/root_objects.h"
#include "provider/settings_provider.h"
#include "service/audio/audio_source_resolver.h"
#include "service/book_service.h"
#include "service/cache/s3_cache_manager.h"
#include "service/identity_sources.h"
#include "service/user_service.h"

namespace {
std::optional<ListenServices> &installed()
{
    static std::optional<ListenServices> services;
    return services;
}
} // namespace

ListenServices ListenServices::production()
{
    ListenServices services;
    const std::shared_ptr<BookService> books = RootObjects::bookService();
    services.getFile = [books](QString key) { return books->getFile(std::move(key)); };
    services.transcriptStatus = [books](QString key) { return books->transcriptStatus(std::move(key)); };
    // The stream signs its range requests with the signed-in user's credentials.
    const std::shared_ptr<S3CacheManager> cache = RootObjects::cache();
    services.audio = std::make_shared<AudioSourceResolver>(
        DeploymentSettings::current().bucketUrl,
        [cache](const QString &key) {
            // A valid copy; or one the reader kept here, which also plays without a network.
            const std::optional<QString> valid = cache->cachedFile(key);
            // A valid copy wins; without one, a key that is not kept gives nothing, and a kept key
            // gives whatever keptFile() finds.
            return valid || !cache->isKept(key) ? valid : cache->keptFile(key);
        },
        IdentitySources::credentials(RootObjects::users()), Clock::system(), HttpClient::forThisThread());
    services.books = RootObjects::books();
    services.highlights = RootObjects::highlights();
    services.settings = RootObjects::settings();
    services.clock = Clock::system();
    services.mediaControls = &MediaControls::create;
    return services;
}

ListenServices ListenServices::current()
{
    return installed() ? *installed() : production();
}

void ListenServices::install(std::optional<ListenServices> services)
{
    // An empty optional brings production() back for later calls; screens already made keep the
    // bundle they copied.
    installed() = std::move(services);
}
