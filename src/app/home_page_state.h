#pragma once

#include "provider/authenticated_provider.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

class SettingsProvider;

// The sign-in gate's state: what the gate shows, and the "home" screen view.
//
// The gate shows its progress until its window has drawn it once, whatever the sign-in
// state: the window appears as soon as it can, and the choices or the frame (and the
// network their first screen view starts) follow in the next frames. After that it shows
// what the sign-in state calls for. The "home" view is reported each time the signed-out
// choices are built: when the shown state turns to signed out, and again whenever the
// settings change (the root is rebuilt) while it stays there.
class HomePageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(AuthenticatedProvider::State shownState READ shownState NOTIFY shownStateChanged)

public:
    explicit HomePageState(QObject *parent = nullptr);
    HomePageState(AuthenticatedProvider *auth, SettingsProvider *settings, QObject *parent = nullptr);

    QQuickWindow *window() const { return m_window; }
    void setWindow(QQuickWindow *window);
    AuthenticatedProvider::State shownState() const { return m_shown; }
    int homeViewsSent() const { return m_sent; }

signals:
    void windowChanged();
    void shownStateChanged();

private:
    void follow();
    void signedOutBuilt();

    QPointer<AuthenticatedProvider> m_auth;
    QPointer<QQuickWindow> m_window;
    bool m_drawn = false;
    AuthenticatedProvider::State m_shown = AuthenticatedProvider::State::Undecided;
    int m_sent = 0;
};
