#pragma once

#include <QObject>
#include <optional>
#include <tuple>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The image source of a cover key for QML. The revision goes into the URL, so that a
// cover replaced by a new upload of the same file name is fetched again instead of being
// served from QML's own image cache.
class Covers : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    // The image provider the sources name: `image://s3/<revision>/<percent-encoded key>`.
    static constexpr const char *providerId = "s3";
    static QString fallbackPath(); // ":/korvel/images/cover-not-available.jpeg"

    static Covers &instance();
    static Covers *create(QQmlEngine *, QJSEngine *);

    // The provider of covers the app draws: `image://drawn/<type>/<percent-encoded
    // title>/<percent-encoded author>`.
    static constexpr const char *drawnProviderId = "drawn";

    // image://s3/... for a key. Without a key: the cover drawn for the title, author and
    // type (the library's name of the kind); the fallback cover when there is no title.
    Q_INVOKABLE static QUrl source(const QString &key, int revision = 0, const QString &title = {},
                                   const QString &author = {}, const QString &type = {});
    // The title, author and type of a drawn cover's image id (what follows
    // "image://drawn/"); nothing when it is not one.
    static std::optional<std::tuple<QString, QString, QString>> drawnOfId(const QString &id);
    // The key of an image id made by source() (what follows "image://s3/"); empty when it
    // is not one.
    static QString keyOfId(const QString &id);
    int revision() const { return m_revision; }
    // Covers in the bucket changed (an upload replaced some): every cover is asked again.
    void bump();

signals:
    void revisionChanged();

private:
    Covers() = default;
    int m_revision = 0;
};
