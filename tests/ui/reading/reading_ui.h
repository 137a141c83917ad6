#pragma once

#include "models/book.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QString>

// The reading screens' pages, as the detail page and the highlights screen open them.
namespace ReadingPages {
inline const QString kReadWindows = QStringLiteral("qrc:/qt/qml/Korvel/Reading/read_windows/ReadPage.qml");
inline const QString kReadCompact = QStringLiteral("qrc:/qt/qml/Korvel/Reading/read_compact/ReadPage.qml");
inline const QString kDocument = QStringLiteral("qrc:/qt/qml/Korvel/Document/DocumentPage.qml");
} // namespace ReadingPages

namespace ReadingUi {

// Every warning fails the test, except the three QtWebEngine 6.4 itself prints when its
// QML types are first registered.
inline QRegularExpression anyWarningButTheEngines()
{
    return QRegularExpression(QStringLiteral(
        "^(?!QWebEngine(CertificateError|FullScreenRequest|LoadingInfo) is neither a QObject).*"),
        QRegularExpression::DotMatchesEverythingOption);
}

// Pushes a page with its book and start position; gives the page item.
// `extra`: more initial properties ({"compact": true} for a compact document screen).
QQuickItem *push(QQuickWindow *host, const QString &url, const Book &book, const QVariant &start = {},
                 const QVariantMap &extra = {});
// The visible item with this object name inside the given item.
QQuickItem *find(QQuickItem *root, const QString &objectName);
// Every visible item with this object name inside the given item.
QList<QQuickItem *> findAll(QQuickItem *root, const QString &objectName);
QString text(QQuickItem *item);
// Saves the window to $KORVEL_SCREENSHOTS/<name>.png when that directory is set.
void screenshot(QQuickWindow *window, const QString &name);

} // namespace ReadingUi
