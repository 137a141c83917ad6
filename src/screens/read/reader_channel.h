#pragma once

#include "core/ordered_json.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The page's side of the channel: the only object the web channel shows to a reader
// page. The page calls send() with JSON text and listens to message().
class ReaderChannel;
class ReaderEndpoint : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit ReaderEndpoint(ReaderChannel *owner);

public slots:
    void send(const QString &text);
    // The page's channel is connected: what was queued may be delivered.
    void pageReady();

signals:
    void message(const QString &text);

private:
    ReaderChannel *m_owner;
};

// The application's side of one reader page. A screen state posts records through it and
// hears the page's decoded messages and loading events from it; ReaderWebView feeds it.
// Messages posted before the page's channel is connected wait, in order, and are
// delivered once it connects; a new page load drops what the old page had not taken.
class ReaderChannel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ReaderEndpoint *endpoint READ endpoint CONSTANT)
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectedChanged)

public:
    explicit ReaderChannel(QObject *parent = nullptr);

    ReaderEndpoint *endpoint() const { return m_endpoint; }
    bool isConnected() const { return m_connected; }
    int pendingCount() const { return m_pending.size(); }

    void post(const OrderedJson &message);
    // The category the page's console messages are written to.
    void setLogCategory(const QLoggingCategory *category) { m_category = category; }

    // Fed by the web view.
    Q_INVOKABLE void loadStarted();
    Q_INVOKABLE void loadSucceeded();
    Q_INVOKABLE void loadFailed(int errorCode, const QString &errorString);
    // level: 0 info, 1 warning, 2 error (the web view's console message levels). Written
    // to the log on one line, escaped and cut (MessageBounds::forLog).
    Q_INVOKABLE void consoleMessage(int level, const QString &message, int line, const QString &source);
    // The web view could not be set up or its page is missing.
    Q_INVOKABLE void initFailed(const QString &code, const QString &message);

    // The name the failure is reported with, from the engine's network error code.
    static QString statusName(int errorCode);

signals:
    void connectedChanged();
    // A message from the page that decoded as a JSON object of at most
    // MessageBounds::kMessageLength characters.
    void messageReceived(const QJsonObject &message);
    void pageLoaded();
    void loadError(const QString &statusName);
    void initError(const QString &code, const QString &message);

private:
    friend class ReaderEndpoint;
    void deliver(const QByteArray &text);
    void onReceived(const QString &text);
    void onReady();

    ReaderEndpoint *m_endpoint;
    QList<QByteArray> m_pending;
    bool m_connected = false;
    const QLoggingCategory *m_category = nullptr;
};
