/*
 * Defines the logging categories and decides, for the whole process, whether messages are dropped
 * or printed in one line format.
 */
#include "logging.h"

Q_LOGGING_CATEGORY(lcApp, "korvel.app")
Q_LOGGING_CATEGORY(lcSettings, "korvel.settings")
Q_LOGGING_CATEGORY(lcPreferences, "korvel.preferences")
Q_LOGGING_CATEGORY(lcUserService, "korvel.user")
Q_LOGGING_CATEGORY(lcCognitoStorage, "korvel.cognito.storage")
Q_LOGGING_CATEGORY(lcCognito, "korvel.cognito")
Q_LOGGING_CATEGORY(lcBookService, "korvel.books")
Q_LOGGING_CATEGORY(lcApiClient, "korvel.api")
Q_LOGGING_CATEGORY(lcCache, "korvel.cache")
Q_LOGGING_CATEGORY(lcAnalytics, "korvel.analytics")
Q_LOGGING_CATEGORY(lcNotion, "korvel.notion")
Q_LOGGING_CATEGORY(lcTasks, "korvel.tasks")

namespace Logging {

void install()
{
#ifdef KORVEL_SILENT_LOGS
    // Replaces Qt's default handler, so warnings and critical messages vanish too; qFatal() still
    // ends the process.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
#else
    // Level names are padded to five characters, "INFO " and "WARN " like "DEBUG", so that the
    // categories line up.
    qSetMessagePattern(QStringLiteral("%{time hh:mm:ss.zzz} "
                                      "%{if-debug}DEBUG%{endif}%{if-info}INFO %{endif}"
                                      "%{if-warning}WARN %{endif}%{if-critical}ERROR%{endif}"
                                      "%{if-fatal}FATAL%{endif} [%{category}] %{message}"));
#endif
}

} // namespace Logging
