#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>

class QQmlEngine;
class QJSEngine;

// The window's message bar, as C++ states ask for it. A state calls show() (after its
// QPointer check, so a message is only ever shown while its screen still exists); the
// one SnackBarHost at the bottom of the window listens to shown() and draws the bar with
// its action button ("OK" unless the message names another, such as "Retry"). A new
// message replaces the one on screen. The button (ok()) runs the message's action, if
// any, and hides the bar; the time running out hides it without the action. Settings,
// highlights and the readers report the same way.
class SnackBar : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString text READ text NOTIFY shown)
    Q_PROPERTY(int durationMs READ durationMs NOTIFY shown)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY shown)
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)
    // Room kept free at the window's bottom (the bottom navigation bar), so that a message
    // never covers the tabs.
    Q_PROPERTY(int bottomInset MEMBER m_bottomInset NOTIFY bottomInsetChanged)

public:
    static constexpr int defaultDurationMs = 5000;

    static SnackBar &instance();
    static SnackBar *create(QQmlEngine *, QJSEngine *);

    void show(const QString &text, int durationMs = defaultDurationMs, std::function<void()> okAction = {},
              const QString &actionLabel = QStringLiteral("OK"));

    QString text() const { return m_text; }
    QString actionLabel() const { return m_actionLabel; }
    int durationMs() const { return m_durationMs; }
    bool isVisible() const { return m_visible; }
    // How many messages were shown since the start (tests tell one message from the next).
    int count() const { return m_count; }

    // The bar's "OK": runs the action of the message shown, then hides it.
    Q_INVOKABLE void ok();
    // The display time ran out (or the bar was closed otherwise).
    Q_INVOKABLE void hide();

signals:
    void shown();
    void visibleChanged();
    void bottomInsetChanged();

private:
    SnackBar() = default;
    void setVisible(bool visible);

    QString m_text;
    QString m_actionLabel = QStringLiteral("OK");
    int m_durationMs = defaultDurationMs;
    bool m_visible = false;
    int m_count = 0;
    int m_bottomInset = 0;
    std::function<void()> m_okAction;
};
