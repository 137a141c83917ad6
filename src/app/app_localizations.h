#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QCoreApplication;
class QQmlEngine;
class QJSEngine;

// The localised strings. One language is supported, English (United States), so every
// user sees the English strings whatever the system's language.
class AppLocalizations : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString appTitle READ appTitle CONSTANT)

public:
    using QObject::QObject;
    static AppLocalizations *create(QQmlEngine *, QJSEngine *);

    // Loads the English bundle into the application's translators.
    static bool install(QCoreApplication &app);
    // A locale is supported when its language (deprecated codes already replaced, "iw"
    // reads as Hebrew) is English.
    static bool isSupported(const QLocale &locale);
    static QList<QLocale> supportedLocales() { return {QLocale(QLocale::English, QLocale::UnitedStates)}; }

    static QString appTitle();
};
