/*
 * Holds the root's three provider makers in one function-local static; ofRun() lends them by
 * reference and ends the program if even one is empty, so handOver() must run first.
 */
#include "root_providers.h"

#include <QtGlobal>

namespace {
RootProviders &handedOver()
{
    static RootProviders providers;
    return providers;
}
} // namespace

const RootProviders &RootProviders::ofRun()
{
    const RootProviders &providers = handedOver();
    if (!providers.authenticated || !providers.books || !providers.highlights)
        qFatal("A screen asked for the root's providers before the application root handed them over");
    return providers;
}

void RootProviders::handOver(RootProviders providers)
{
    handedOver() = std::move(providers);
}
