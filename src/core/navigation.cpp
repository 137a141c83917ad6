#include "navigation.h"

#include "freed_memory.h"
#include "logging.h"

#include <QEventLoop>
#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlIncubator>
#include <QtQml/qqml.h>
#include <QPointer>
#include <QQuickItem>

Navigation *Navigation::create(QQmlEngine *, QJSEngine *)
{
    return new Navigation;
}

QQuickItem *Navigation::navigatorOf(QQuickItem *item)
{
    for (QQuickItem *it = item ? item->parentItem() : nullptr; it; it = it->parentItem()) {
        if (it->inherits("QQuickStackView"))
            return it;
    }
    return nullptr;
}

namespace {
QString describe(const QList<QQmlError> &errors)
{
    QStringList lines;
    for (const QQmlError &error : errors)
        lines.append(error.toString());
    return lines.join(QLatin1Char('\n'));
}

// Holds the initial properties until the object exists; required properties are set
// before the object completes, as for Component.createObject().
class ScreenIncubator : public QQmlIncubator
{
public:
    explicit ScreenIncubator(QQuickItem *parent) : QQmlIncubator(Synchronous), m_parent(parent) {}

    // The object as it was made, even when its creation then failed.
    QObject *made() const { return m_made; }

protected:
    void setInitialState(QObject *object) override
    {
        m_made = object;
        if (auto *item = qobject_cast<QQuickItem *>(object))
            item->setParentItem(m_parent);
        object->setParent(m_parent);
    }

private:
    QQuickItem *m_parent;
    QPointer<QObject> m_made;
};
} // namespace

QVariantMap Navigation::createScreen(const QUrl &url, const QVariantMap &properties, QQuickItem *parent)
{
    QQmlEngine *engine = qmlEngine(parent);
    if (!engine)
        return {{QStringLiteral("error"), QStringLiteral("No QML engine for %1").arg(url.toString())}};
    QQmlComponent component(engine, url, QQmlComponent::PreferSynchronous);
    if (component.isLoading()) {
        QEventLoop wait; // only remote URLs load asynchronously; screens come from resources
        QObject::connect(&component, &QQmlComponent::statusChanged, &wait, &QEventLoop::quit);
        wait.exec();
    }
    if (!component.isReady()) {
        const QString error = describe(component.errors());
        qCWarning(lcApp).noquote() << "Cannot build" << url.toString() << error;
        return {{QStringLiteral("error"), error}};
    }
    ScreenIncubator incubator(parent);
    incubator.setInitialProperties(properties);
    QQmlContext *context = qmlContext(parent) ? qmlContext(parent) : engine->rootContext();
    component.create(incubator, context);
    if (incubator.isError() || !incubator.object()) {
        const QString error = describe(incubator.errors());
        qCWarning(lcApp).noquote() << "Cannot build" << url.toString() << error;
        if (QObject *half = incubator.made()) { // made, but not as it must be: never shown
            if (auto *item = qobject_cast<QQuickItem *>(half)) {
                item->setVisible(false);
                item->setParentItem(nullptr);
            }
            half->setParent(nullptr);
            half->deleteLater();
        }
        return {{QStringLiteral("error"), error.isEmpty() ? QStringLiteral("The screen could not be created") : error}};
    }
    QObject *object = incubator.object();
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership); // owned by its host or its stack
    if (parent->inherits("QQuickStackView") && !disposeWhenRemoved(object, parent))
        qCWarning(lcApp) << "A screen pushed on" << parent << "would never be released";
    return {{QStringLiteral("item"), QVariant::fromValue(object)}};
}

namespace {
// The StackView attached object of `screen` (made on demand), or null when `stack` is
// not a StackView.
QObject *stackAttached(QObject *screen, QQuickItem *stack)
{
    for (const QMetaObject *meta = stack ? stack->metaObject() : nullptr; meta; meta = meta->superClass()) {
        if (qstrcmp(meta->className(), "QQuickStackView") == 0)
            return qmlAttachedPropertiesObject(screen, qmlAttachedPropertiesFunction(screen, meta), true);
    }
    return nullptr;
}
} // namespace

bool Navigation::disposeWhenRemoved(QObject *screen, QQuickItem *stack)
{
    QObject *attached = stackAttached(screen, stack);
    if (!attached)
        return false;
    // StackView says "removed" once the item has left the stack and its exit transition
    // has ended: the one moment a screen pushed as an object can go safely. What it held
    // (a book's pages, a web view) goes back to the system once things are quiet.
    QObject::connect(screen, &QObject::destroyed, [] { FreedMemory::returnSoon(); });
    return QObject::connect(attached, SIGNAL(removed()), screen, SLOT(deleteLater()));
}
