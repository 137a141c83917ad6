/*
 * Builds the user-agent text from the platform and a locale name. The overloads without arguments
 * read the running system and pass what they find to the ones with arguments, whose results depend
 * on their input alone.
 */
#include "user_agent.h"

#include <QLocale>

namespace UserAgent {

QString getPlatformLocale(const QString &localeName)
{
    QString name = localeName;
    // Only a dot starts the cut, so "zh_Hans_CN.UTF-8" gives "zh-hans-cn".
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return name.replace(QLatin1Char('_'), QLatin1Char('-')).toLower();
}

QString getPlatformLocale()
{
    // The POSIX form of the system locale, as the environment names it where it can.
    const QString fromEnvironment = qEnvironmentVariable("LC_ALL", qEnvironmentVariable("LANG"));
    // LANG counts only when LC_ALL is not set. An empty value or plain "C" names no language, so
    // Qt's system locale is used instead.
    return getPlatformLocale(fromEnvironment.isEmpty() || fromEnvironment == QLatin1String("C")
                                 ? QLocale::system().name()
                                 : fromEnvironment);
}

QString getUserAgent(Platform::Os os, const QString &locale)
{
    switch (os) {
    case Platform::Os::Android:
        return QStringLiteral("Mozilla/5.0 (Android; Mobile; %1)").arg(locale);
    case Platform::Os::MacOS:
        return QStringLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X; Macintosh; %1)").arg(locale);
    case Platform::Os::Windows:
        return QStringLiteral("Mozilla/5.0 (Windows; Windows; Windows; %1)").arg(locale);
    case Platform::Os::Linux:
        break;
    }
    // Outside the switch, so that a value without a case of its own also gets a text.
    return QStringLiteral("Mozilla/5.0 (Linux; Linux; Linux; %1)").arg(locale);
}

QString getUserAgent()
{
    return getUserAgent(Platform::current(), getPlatformLocale());
}

} // namespace UserAgent
