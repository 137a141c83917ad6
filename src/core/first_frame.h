#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

// Whether a window has drawn its first frame. The root shows its window's background alone
// first and builds the screens once that frame is drawn, so that the window appears as
// soon as it can.
class FirstFrame : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool drawn READ drawn NOTIFY drawnChanged)

public:
    using QObject::QObject;

    QQuickWindow *window() const { return m_window; }
    void setWindow(QQuickWindow *window);
    bool drawn() const { return m_drawn; }

signals:
    void windowChanged();
    void drawnChanged();

private:
    QPointer<QQuickWindow> m_window;
    bool m_drawn = false;
};
