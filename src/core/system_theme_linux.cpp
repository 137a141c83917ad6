/*
 * Takes the light or dark preference from the desktop portal over the session bus. follow()
 * subscribes to changes and then reads the current value once; both answers are decoded by
 * fromScheme(). Without a bus or a registered portal the preference stays empty and m_platform
 * stays null.
 */
#include "system_theme.h"
#include "logging.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <functional>

// The desktop portal's "color-scheme": 1 prefers dark, 2 prefers light, 0 says nothing.
namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants, by version.
QVariant unwrap(QVariant value)
{
    // Peels off as many layers as there are: a variant holding a variant holding 1 ends as 1.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

std::optional<bool> fromScheme(const QVariant &value)
{
    bool ok = false;
    const uint scheme = unwrap(value).toUInt(&ok);
    // 1 gives true and 2 gives false; 0, 3 or a value that is no number gives no preference.
    if (!ok || scheme == 0 || scheme > 2)
        return std::nullopt;
    return scheme == 1;
}
} // namespace

namespace {
// Receives the portal's SettingChanged signal.
class PortalListener : public QObject
{
    Q_OBJECT

public:
    explicit PortalListener(std::function<void(std::optional<bool>)> apply) : m_apply(std::move(apply)) {}

public slots:
    void settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value)
    {
        // The signal reports other portal settings too, so both names must match.
        if (nameSpace == kNamespace && key == kKey)
            m_apply(fromScheme(QVariant::fromValue(value)));
    }

private:
    std::function<void(std::optional<bool>)> m_apply;
};
} // namespace

struct SystemTheme::Platform
{
    PortalListener listener;
};

SystemTheme::~SystemTheme()
{
    // Null if follow() returned early, which delete accepts. Destroying the listener also ends its
    // D-Bus subscription.
    delete m_platform;
}

void SystemTheme::follow()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService))
        return;
    // The listener is a QObject and cannot be copied or moved; it is built directly inside the new
    // Platform.
    m_platform = new Platform{PortalListener([this](std::optional<bool> dark) { setPrefersDark(dark); })};
    // Subscribed before the read, so a change between the two is not missed. The slot's parameters
    // must match the signal's: two strings and a variant.
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), &m_platform->listener,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    // Asked once, briefly, at start-up so that the first frame has the right theme.
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << kNamespace << kKey;
    // Waits at most 300 ms. A timeout arrives as an error reply, and the subscription stays in
    // place.
    const QDBusMessage reply = bus.call(read, QDBus::Block, 300);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcApp) << "The desktop portal does not tell the colour scheme:" << reply.errorMessage();
        return;
    }
    // Set without changed(), since the constructor is still running and nobody can be connected
    // yet.
    m_prefersDark = fromScheme(reply.arguments().first());
}

#include "system_theme_linux.moc"
