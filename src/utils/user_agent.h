#pragma once

#include "core/platform.h"

#include <QString>

// The user-agent text the Notion link page's web view sends.
namespace UserAgent {
// The operating system's locale name cut before its first ".", "_" turned into "-",
// lower case: "en_GB.UTF-8" gives "en-gb".
QString getPlatformLocale(const QString &localeName);
QString getPlatformLocale();
// "Mozilla/5.0 (<platform>; <locale>)" in the form each platform's browsers send.
QString getUserAgent(Platform::Os os, const QString &locale);
QString getUserAgent();
} // namespace UserAgent
