/*
 * Builds the image URL of a cover from its key or, without one, from its title, author and type,
 * and takes the id part of such a URL apart again. source() must agree with keyOfId() and
 * drawnOfId() on the encoding and order of the parts. The shared object's only state is the
 * revision.
 */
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

QUrl Covers::source(const QString &key, int revision, const QString &title, const QString &author,
                    const QString &type)
{
    if (key.isEmpty() && !title.trimmed().isEmpty()) {
        // One arg() call fills in all four values: in a chain, a later arg() could take encoded
        // text such as "%20" for a place marker.
        return QUrl(QStringLiteral("image://%1/%2/%3/%4")
                        .arg(QLatin1String(drawnProviderId), QString::fromLatin1(QUrl::toPercentEncoding(type)),
                             QString::fromLatin1(QUrl::toPercentEncoding(title)),
                             QString::fromLatin1(QUrl::toPercentEncoding(author))));
    }
    if (key.isEmpty())
        return QUrl(QStringLiteral("qrc") + fallbackPath());
    return QUrl(QStringLiteral("image://%1/%2/%3")
                    .arg(QLatin1String(providerId))
                    .arg(revision)
                    .arg(QString::fromLatin1(QUrl::toPercentEncoding(key))));
}

std::optional<std::tuple<QString, QString, QString>> Covers::drawnOfId(const QString &id)
{
    // A slash inside a value is encoded as %2F, so it does not add a part: "PDF/A%2FB/" gives the
    // title "A/B", an empty author and the type "PDF".
    const QStringList parts = id.split(QLatin1Char('/'));
    if (parts.size() != 3)
        return std::nullopt;
    const auto decoded = [](const QString &part) { return QUrl::fromPercentEncoding(part.toUtf8()); };
    return std::tuple(decoded(parts.at(1)), decoded(parts.at(2)), decoded(parts.at(0)));
}

void Covers::bump()
{
    ++m_revision;
    emit revisionChanged();
}
