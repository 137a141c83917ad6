#include "keep_awake.h"
#include "logging.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

// The screen saver answers Inhibit with a cookie; UnInhibit needs it. The call is
// asynchronous, so a release that comes before the cookie is remembered and sent when
// the cookie arrives.
namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");

struct Inhibition
{
    quint64 generation = 0; // bumped by every inhibit
    bool held = false;
    bool hasCookie = false;
    uint cookie = 0;
};

Inhibition &state()
{
    static Inhibition s;
    return s;
}

void sendUninhibit(uint cookie)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("UnInhibit"));
    call << cookie;
    QDBusConnection::sessionBus().asyncCall(call);
}

} // namespace

void KeepAwake::inhibit()
{
    Inhibition &s = state();
    s.held = true;
    s.hasCookie = false;
    const quint64 generation = ++s.generation;
    // Asked without waiting: a desktop without a screen saver service answers with an
    // error, and the window never waits for the bus.
    if (!QDBusConnection::sessionBus().isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Inhibit"));
    call << QCoreApplication::applicationName() << QStringLiteral("Reading or listening");
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [generation](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            if (reply.error().type() == QDBusError::ServiceUnknown)
                qCDebug(lcApp) << "No screen saver service: nothing to keep awake";
            else
                qCWarning(lcApp) << "The screen could not be kept awake:" << reply.error().message();
            return;
        }
        Inhibition &s = state();
        if (generation != s.generation || !s.held) {
            sendUninhibit(reply.value()); // released (or inhibited again) meanwhile
            return;
        }
        s.cookie = reply.value();
        s.hasCookie = true;
    });
}

void KeepAwake::release()
{
    Inhibition &s = state();
    s.held = false;
    if (s.hasCookie)
        sendUninhibit(s.cookie);
    s.hasCookie = false;
}
