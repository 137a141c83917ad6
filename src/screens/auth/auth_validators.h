#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The sign-in forms' field rules: an empty text means the field is valid, anything else
// is the message shown under the field.
class AuthValidators : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    static AuthValidators *create(QQmlEngine *, QJSEngine *) { return new AuthValidators; }

    // The whole text must match the address pattern, case-sensitively.
    Q_INVOKABLE static QString email(const QString &text);
    Q_INVOKABLE static QString password(const QString &text);
    Q_INVOKABLE static QString username(const QString &text);
    Q_INVOKABLE static QString resetCode(const QString &text);
};
