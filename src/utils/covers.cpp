#include "covers.h"

#include <QJSEngine>

QString Covers::fallbackPath()
{
    return QStringLiteral(":/korvel/images/cover-not-available.jpeg");
}

QString Covers::keyOfId(const QString &id)
{
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    return QUrl::fromPercentEncoding(id.mid(slash + 1).toUtf8());
}

Covers &Covers::instance()
{
    static Covers *covers = new Covers; // lives as long as the process
    return *covers;
}

Covers *Covers::create(QQmlEngine *, QJSEngine *)
{
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

QUrl Covers::source(const QString &key, int revision)
{
    if (key.isEmpty())
        return QUrl(QStringLiteral("qrc") + fallbackPath());
    return QUrl(QStringLiteral("image://%1/%2/%3")
                    .arg(QLatin1String(providerId))
                    .arg(revision)
                    .arg(QString::fromLatin1(QUrl::toPercentEncoding(key))));
}

void Covers::bump()
{
    ++m_revision;
    emit revisionChanged();
}
