#pragma once

#include "models/book.h"

#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Which page shows what. Item screens by the item's type and the platform: MP3 and MP4
// open the audiobook player; PDF the document screen; anything else the book reading
// screen, each of the last two in its Windows form on Windows and its other form
// elsewhere. Tabs by index (0 Library, 1 Upload, 2 Highlights, 3 Settings).
//
// An item screen is pushed with exactly two initial properties: "book" (the Book value)
// and "startPosition" (undefined for none, so the item opens at its bookmark; otherwise a
// CFI text, a 1-based page number, or whole milliseconds). Each item screen closes itself
// by popping the navigator it was pushed on.
class ScreenRoutes : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QUrl loginScreen READ loginScreen CONSTANT)
    Q_PROPERTY(QUrl signUpScreen READ signUpScreen CONSTANT)
    Q_PROPERTY(QUrl confirmationScreen READ confirmationScreen CONSTANT)
    Q_PROPERTY(QUrl forgotPasswordScreen READ forgotPasswordScreen CONSTANT)
    Q_PROPERTY(QUrl detailPage READ detailPage CONSTANT)

public:
    enum Tab { LibraryTab = 0, UploadTab = 1, HighlightsTab = 2, SettingsTab = 3 };
    Q_ENUM(Tab)

    using QObject::QObject;
    static ScreenRoutes *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE static QUrl itemScreen(const Book &book);
    Q_INVOKABLE static QVariantMap itemScreenProperties(const Book &book, const QVariant &startPosition = {});
    // The screen of a tab; empty for Upload, which is an action.
    Q_INVOKABLE static QUrl tabScreen(int index);

    static QUrl loginScreen();
    static QUrl signUpScreen();
    static QUrl confirmationScreen();
    static QUrl forgotPasswordScreen();
    static QUrl detailPage();

};
