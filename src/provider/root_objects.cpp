/*
 * Keeps one process-wide set of maker functions and answers a request by calling the matching one.
 * handOver() must come first, since an empty maker ends the program, except for the settings,
 * where it yields null. Nothing made is kept here, so whether two calls get the same object is up
 * to the maker.
 */
#include "root_objects.h"

#include <QtGlobal>

namespace {
RootObjects::Makers &handedOver()
{
    // Built on first use, so it is ready whatever order other static objects start in.
    static RootObjects::Makers makers;
    return makers;
}

template<typename Maker>
const Maker &required(const Maker &maker, const char *what)
{
    if (!maker)
        qFatal("The %s was asked for before the application root handed it over", what);
    return maker;
}
} // namespace

void RootObjects::handOver(Makers makers)
{
    handedOver() = std::move(makers);
}

UserService &RootObjects::users()
{
    return required(handedOver().users, "user service")();
}

std::shared_ptr<BookService> RootObjects::bookService()
{
    return required(handedOver().bookService, "book service")();
}

std::shared_ptr<S3CacheManager> RootObjects::cache()
{
    return required(handedOver().cache, "content cache")();
}

AuthenticatedProvider *RootObjects::authenticated()
{
    return required(handedOver().authenticated, "session provider")();
}

BookProvider *RootObjects::books()
{
    return required(handedOver().books, "book provider")();
}

HighlightProvider *RootObjects::highlights()
{
    return required(handedOver().highlights, "highlight provider")();
}

SettingsProvider *RootObjects::settings()
{
    const auto &maker = handedOver().settings;
    return maker ? maker() : nullptr;
}
