/*
 * Works out which platform variant the app runs as and remembers the answer. Queries go through
 * one cached value that the first call fills, so a later change of the environment variable is
 * seen only once reset() has emptied the cache.
 */
#include "platform.h"

#include <optional>

namespace {

Platform::Os detect()
{
    // Trimmed and lower-cased, so " Windows " also matches. An unset or unknown value falls
    // through to the system the build targets.
    const QString forced = qEnvironmentVariable("KORVEL_PLATFORM").trimmed().toLower();
    if (forced == QLatin1String("windows"))
        return Platform::Os::Windows;
    if (forced == QLatin1String("android"))
        return Platform::Os::Android;
    if (forced == QLatin1String("linux"))
        return Platform::Os::Linux;
    if (forced == QLatin1String("macos"))
        return Platform::Os::MacOS;
#if defined(Q_OS_WIN)
    return Platform::Os::Windows;
#elif defined(Q_OS_ANDROID)
    return Platform::Os::Android;
#elif defined(Q_OS_MACOS)
    return Platform::Os::MacOS;
#else
    // Any target not named above counts as Linux.
    return Platform::Os::Linux;
#endif
}

std::optional<Platform::Os> &cached()
{
    static std::optional<Platform::Os> os;
    return os;
}

} // namespace

Platform::Os Platform::current()
{
    auto &os = cached();
    if (!os)
        os = detect();
    return *os;
}

void Platform::reset()
{
    cached().reset();
}

QString Platform::nameOf(Os os)
{
    switch (os) {
    case Os::Windows:
        return QStringLiteral("windows");
    case Os::Android:
        return QStringLiteral("android");
    case Os::MacOS:
        return QStringLiteral("macos");
    case Os::Linux:
        break;
    }
    return QStringLiteral("linux");
}
