#pragma once

#include "core/ordered_json.h"
#include "screens/read/reader_channel.h"
#include "screens/read/reader_pages.h"
#include "screens/read/reader_site.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>
#include <optional>


// One reader page in a real web view on a reader site of its own, driven the way a screen
// drives it: messages posted through the channel, the page's messages and console lines
// recorded in arrival order.
class PageHost : public QObject
{
    Q_OBJECT

public:
    // assets: the folder of the reader pages (the built ones when empty).
    explicit PageHost(ReaderPages::Kind kind, const QString &assets = {});
    ~PageHost() override;

    // Serves this local file as the page's item, as a screen does; gives the URL for the
    // open message's "filePath".
    QString serve(const QString &localPath) { return m_site.serve(localPath).toString(); }
    ReaderSite &site() { return m_site; }
    QStringList consoleMessages() const { return m_console; }

    // Loads the page and waits until its channel is connected.
    bool load(int timeoutMs = 30000);
    void post(const OrderedJson &message);
    // The next message of this type not taken yet (earlier ones of other types stay).
    std::optional<QJsonObject> next(const QString &type, int timeoutMs = 30000);
    // Forgets every message received so far.
    void clear();
    QList<QJsonObject> received() const { return m_received; }
    // Runs a script in the page and gives its result (a plain value).
    QVariant evaluate(const QString &script, int timeoutMs = 10000);
    // Waits until the script gives true.
    bool waitUntil(const QString &script, int timeoutMs = 15000);

    QQuickWindow *window() const { return m_window; }
    ReaderChannel *channel() const { return m_channel; }
    QQuickItem *webView() const;
    int loads() const { return m_loads; }
    QStringList loadErrors() const { return m_loadErrors; }

private slots:
    void onConsoleMessage(const QString &message) { m_console.append(message); }

private:
    ReaderSite m_site;
    QQmlApplicationEngine m_engine;
    QPointer<QQuickWindow> m_window;
    QPointer<ReaderChannel> m_channel;
    QList<QJsonObject> m_received;
    int m_taken = 0;
    int m_loads = 0;
    QStringList m_loadErrors;
    QStringList m_console;
};
