/*
 * Opens reading pages in a test window and looks up what they show. It calls the host's QML push
 * function by name and then walks the visible items under whatever root it is given.
 */
#include "reading_ui.h"

#include "ui_test_support.h"

#include <QDir>
#include <QTest>

namespace ReadingUi {

QQuickItem *push(QQuickWindow *host, const QString &url, const Book &book, const QVariant &start,
                 const QVariantMap &extra)
{
    QVariantMap properties = extra;
    // Set after extra is copied, so the book argument replaces any "book" entry in extra.
    properties.insert(QStringLiteral("book"), QVariant::fromValue(book));
    if (start.isValid())
        properties.insert(QStringLiteral("startPosition"), start);
    QVariant page;
    QMetaObject::invokeMethod(host, "push", Q_RETURN_ARG(QVariant, page), Q_ARG(QVariant, url),
                              Q_ARG(QVariant, properties));
    return qvariant_cast<QQuickItem *>(page);
}

QQuickItem *find(QQuickItem *root, const QString &objectName)
{
    return UiTest::findItem(root, objectName);
}

QList<QQuickItem *> findAll(QQuickItem *root, const QString &objectName)
{
    QList<QQuickItem *> found;
    // A hidden item ends the walk for its whole subtree; a null root gives an empty list.
    if (!root || !root->isVisible())
        return found;
    if (root->objectName() == objectName)
        found.append(root);
    for (QQuickItem *child : root->childItems())
        found.append(findAll(child, objectName));
    return found;
}

QString text(QQuickItem *item)
{
    return item ? item->property("text").toString() : QString();
}

void screenshot(QQuickWindow *window, const QString &name)
{
    const QString dir = qEnvironmentVariable("KORVEL_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    // The wait runs the event loop, so frames and animations can advance before the grab.
    QTest::qWait(300);
    window->grabWindow().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace ReadingUi
