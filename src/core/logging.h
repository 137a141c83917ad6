#pragma once

#include <QLoggingCategory>

// One log sink per service. Tokens, passwords, keys and codes never go into a message.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcPreferences)
Q_DECLARE_LOGGING_CATEGORY(lcUserService)
Q_DECLARE_LOGGING_CATEGORY(lcCognitoStorage)
Q_DECLARE_LOGGING_CATEGORY(lcCognito)
Q_DECLARE_LOGGING_CATEGORY(lcBookService)
Q_DECLARE_LOGGING_CATEGORY(lcApiClient)
Q_DECLARE_LOGGING_CATEGORY(lcCache)
Q_DECLARE_LOGGING_CATEGORY(lcAnalytics)
Q_DECLARE_LOGGING_CATEGORY(lcNotion)
Q_DECLARE_LOGGING_CATEGORY(lcTasks)

namespace Logging {
// Pretty console output in development builds; nothing at all in release builds.
void install();
} // namespace Logging
