#pragma once

#include <QObject>
#include <QQuickItem>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// How a screen finds where to push and how a screen is built.
//
// The navigator of a screen is the nearest Navigator (StackView) above it. The frame is
// laid out so that this is the whole rule: on Windows each tab's screen sits in its own
// Navigator, so pages opened from a tab stay in the tab; elsewhere the tab screens sit
// in the frame, which sits on the root Navigator, so pushed pages cover the frame.
// Pages pushed on a Navigator find that same Navigator in turn.
class Navigation : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    static Navigation *create(QQmlEngine *, QJSEngine *);

    // The nearest Navigator above `item`, or null.
    Q_INVOKABLE static QQuickItem *navigatorOf(QQuickItem *item);

    // Builds the screen at `url` with its initial properties as a child of `parent`.
    // Gives {"item": the screen} or {"error": text} when the component cannot be loaded
    // or its object fails while being created (a required property missing, a wrong
    // initial value); Navigator and ScreenHost show the error in place of the screen.
    // A screen built for a StackView is deleted once it has left that stack and its exit
    // transition has ended; one built for another item lives as long as that item.
    Q_INVOKABLE static QVariantMap createScreen(const QUrl &url, const QVariantMap &properties, QQuickItem *parent);

private:
    static bool disposeWhenRemoved(QObject *screen, QQuickItem *stack);
};
