/*
 * Installs the English translation for the application and gives QML a singleton, owned by its
 * engine, that reads strings through it.
 */
#include "app_localizations.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QTranslator>

AppLocalizations *AppLocalizations::create(QQmlEngine *, QJSEngine *)
{
    auto *localizations = new AppLocalizations;
    QJSEngine::setObjectOwnership(localizations, QJSEngine::JavaScriptOwnership);
    return localizations;
}

bool AppLocalizations::install(QCoreApplication &app)
{
    auto *translator = new QTranslator(&app);
    if (!translator->load(supportedLocales().first(), QStringLiteral("korvel"), QStringLiteral("_"),
                          QStringLiteral(":/i18n"))) {
        // The application is already its parent, so without this a failed translator would stay
        // until exit.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

bool AppLocalizations::isSupported(const QLocale &locale)
{
    return locale.language() == QLocale::English;
}

// Looked up at each call; without an installed translation it gives the source text.
QString AppLocalizations::appTitle()
{
    return QCoreApplication::translate("AppLocalizations", "Korvel");
}
