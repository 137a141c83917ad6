/*
 * Supplies the three texts of the About page: the version the application was given, a fixed
 * licence line, and the notices, read again from the compiled-in resource on each call.
 */
#include "about_page_state.h"

#include <QCoreApplication>
#include <QFile>

QString AboutPageState::version()
{
    return QCoreApplication::applicationVersion();
}

QString AboutPageState::licence()
{
    return QStringLiteral("GNU General Public License, version 3 or later (GPL-3.0-or-later)");
}

QString AboutPageState::notices()
{
    QFile file(QStringLiteral(":/korvel/THIRD_PARTY_NOTICES"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("The third-party notices are missing from this build.");
    return QString::fromUtf8(file.readAll());
}
