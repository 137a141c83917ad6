#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The one switch for every platform variant (side menu or bottom bar, reading screen
// variant, title strip). Decided by the operating system; KORVEL_PLATFORM
// ("windows", "android", "linux", "macos") overrides it for development and tests.
class Platform : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(bool isWindows READ isWindows CONSTANT)
    Q_PROPERTY(bool isAndroid READ isAndroid CONSTANT)

public:
    enum class Os { Windows, Android, Linux, MacOS };
    Q_ENUM(Os)

    using QObject::QObject;

    static Os current();
    static QString nameOf(Os os);
    // Lower-case name as the platform reports it: windows, android, linux, macos.
    static QString currentName() { return nameOf(current()); }
    // Re-reads KORVEL_PLATFORM; tests call it after changing the variable.
    static void reset();

    QString name() const { return currentName(); }
    bool isWindows() const { return current() == Os::Windows; }
    bool isAndroid() const { return current() == Os::Android; }
};
