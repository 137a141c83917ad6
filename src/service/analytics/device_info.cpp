/*
 * Takes a snapshot of the device and application from Qt and the platform choice, adding maker and
 * model from Android's Build class or a desktop's DMI files when the platform counts as Android.
 */
#include "device_info.h"

#include "core/platform.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QSysInfo>

#ifdef Q_OS_ANDROID
#include <QJniObject>
#endif

namespace {

#ifdef Q_OS_ANDROID
QString buildField(const char *name)
{
    return QJniObject::getStaticObjectField<jstring>("android/os/Build", name).toString();
}
#else
// A desktop standing in for Android (KORVEL_PLATFORM) names its board's maker and model.
QString firmwareField(const char *file)
{
    QFile dmi(QStringLiteral("/sys/class/dmi/id/") + QLatin1String(file));
    // The kernel ends these files with a line feed, hence the trim; a missing, unreadable or blank
    // file gives "unknown".
    const QString text = dmi.open(QIODevice::ReadOnly) ? QString::fromUtf8(dmi.readAll()).trimmed() : QString();
    return text.isEmpty() ? QStringLiteral("unknown") : text;
}
#endif

} // namespace

DeviceInfo DeviceInfo::current()
{
    DeviceInfo info;
    info.localeName = QLocale::system().name();
    info.appVersion = QCoreApplication::applicationVersion();
    info.packageName = QStringLiteral("com.korvel.korvel");
    info.platformName = Platform::currentName();
    info.platformVersion = QSysInfo::productVersion();
    // On other platforms make and model stay unset, which is distinct from "unknown".
    if (Platform::current() == Platform::Os::Android) {
#ifdef Q_OS_ANDROID
        info.make = buildField("MANUFACTURER");
        info.model = buildField("MODEL");
#else
        info.make = firmwareField("sys_vendor");
        info.model = firmwareField("product_name");
#endif
    }
    return info;
}
