/*
 * Shows a reader page in a QML window and lets a test talk to it. Messages from the page gather in
 * a list as its channel signals them, and next() takes them out by type. Scripts go the other way,
 * with the result returning as a signal. The waiting calls run the event loop, without which no
 * signal would arrive; load() should succeed before the others are used.
 */
#include "page_host.h"

#include "screens/read/reader_channel.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

Q_LOGGING_CATEGORY(lcReaderPage, "korvel.test.page")

PageHost::PageHost(ReaderPages::Kind kind, const QString &assets) : m_site(kind, assets)
{
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_engine.setInitialProperties({{QStringLiteral("pageUrl"), m_site.pageUrl()}});
    m_engine.load(QUrl(QStringLiteral("qrc:/korvel/tests/web/PageHost.qml")));
    const auto roots = m_engine.rootObjects();
    // There is no root object when the QML fails to load; the window then stays null and load()
    // returns false.
    m_window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    if (!m_window)
        return;
    m_channel = m_window->property("channel").value<ReaderChannel *>();
    m_channel->setLogCategory(&lcReaderPage());
    connect(m_channel, &ReaderChannel::messageReceived, this, [this](const QJsonObject &message) {
        m_received.append(message);
    });
    connect(m_channel, &ReaderChannel::pageLoaded, this, [this] { ++m_loads; });
    connect(m_channel, &ReaderChannel::loadError, this, [this](const QString &name) { m_loadErrors.append(name); });
    connect(m_window, SIGNAL(consoleMessage(QString)), this, SLOT(onConsoleMessage(QString)));
}

PageHost::~PageHost() = default;

bool PageHost::load(int timeoutMs)
{
    if (!m_window || !m_channel)
        return false;
    // A loaded page is not enough: messages need the channel to be connected too.
    return QTest::qWaitFor([this] { return m_loads > 0 && m_channel->isConnected(); }, timeoutMs);
}

void PageHost::post(const OrderedJson &message)
{
    m_channel->post(message);
}

std::optional<QJsonObject> PageHost::next(const QString &type, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        // Messages of other types stay in the list for later calls. The list is searched before
        // the deadline is checked, so a message already received is found even with a timeout of
        // 0.
        for (int i = m_taken; i < m_received.size(); ++i) {
            if (m_received[i].value(QStringLiteral("type")).toString() == type) {
                const QJsonObject found = m_received[i];
                m_received.removeAt(i);
                return found;
            }
        }
        if (deadline.hasExpired())
            return std::nullopt;
        QTest::qWait(20);
    }
}

void PageHost::clear()
{
    m_received.clear();
    m_taken = 0;
}

QQuickItem *PageHost::webView() const
{
    return m_window ? m_window->property("webView").value<QQuickItem *>() : nullptr;
}

QVariant PageHost::evaluate(const QString &script, int timeoutMs)
{
    QSignalSpy spy(m_window.data(), SIGNAL(evaluated(QVariant)));
    QMetaObject::invokeMethod(m_window, "evaluate", Q_ARG(QVariant, script));
    // A timeout gives an invalid QVariant, which waitUntil reads as false and tries again.
    if (!spy.wait(timeoutMs))
        return {};
    return spy.first().first();
}

bool PageHost::waitUntil(const QString &script, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (evaluate(script).toBool())
            return true;
        QTest::qWait(50);
    }
    return false;
}
