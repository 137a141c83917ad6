#include "listen_services.h"

#include "core/clock.h"
#include "media_controls.h"
#include "provider/book_provider.h"
#include "provider/highlight_provider.h"
#include "provider/root_providers.h"
#include "provider/settings_provider.h"
#include "service/audio/audio_source_resolver.h"
#include "service/book_service.h"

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
    const std::shared_ptr<BookService> books = BookService::instance();
    services.getFile = [books](QString key) { return books->getFile(std::move(key)); };
    services.transcriptStatus = [books](QString key) { return books->transcriptStatus(std::move(key)); };
    services.audio = AudioSourceResolver::production();
    services.books = RootProviders::ofRun().books();
    services.highlights = RootProviders::ofRun().highlights();
    services.settings = SettingsProvider::instance();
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
    installed() = std::move(services);
}
