#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// "About Korvel": the version, the licence, and the third-party notices compiled into the
// app's resources (the THIRD_PARTY_NOTICES file that is also installed beside it).
class AboutPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString licence READ licence CONSTANT)
    Q_PROPERTY(QString notices READ notices CONSTANT)

public:
    using QObject::QObject;

    static QString version(); // the application's version, as start-up sets it
    static QString licence();
    // The notices as plain text; a line saying they are missing when the resource is.
    static QString notices();
};
