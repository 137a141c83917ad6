/*
 * Maps books, tab indexes and named destinations to the URLs of QML pages in the application's
 * resources. A book's page depends on its type and, for PDF and EPUB, on the platform variant as
 * well. The functions only build values; loading a page is left to the caller.
 */
#include "screen_routes.h"

#include "platform.h"

namespace {
QUrl appPage(const QString &path)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Korvel/App/") + path);
}
QUrl placeholder(const QString &name)
{
    return appPage(QStringLiteral("screens/placeholders/%1.qml").arg(name));
}
// Only Windows has its own pages; Android, Linux and macOS share the "Android" ones.
QString variant()
{
    return Platform::current() == Platform::Os::Windows ? QStringLiteral("Windows") : QStringLiteral("Android");
}
} // namespace

ScreenRoutes *ScreenRoutes::create(QQmlEngine *, QJSEngine *)
{
    return new ScreenRoutes;
}

QUrl ScreenRoutes::itemScreen(const Book &book)
{
    switch (book.type) {
    case BookType::MP3:
    case BookType::MP4:
        return placeholder(QStringLiteral("ListenPage"));
    case BookType::PDF:
        // On Linux this gives screens/placeholders/DocumentPageAndroid.qml below the root set in
        // appPage().
        return placeholder(QStringLiteral("DocumentPage") + variant());
    case BookType::EPUB:
        // Leaves the switch instead of returning, so the last line also answers for a type value
        // outside the enum.
        break;
    }
    return placeholder(QStringLiteral("ReadPage") + variant());
}

QVariantMap ScreenRoutes::itemScreenProperties(const Book &book, const QVariant &startPosition)
{
    // An empty startPosition is still put in the map; describeStartPosition() words such a value
    // as opening at the bookmark.
    return {{QStringLiteral("book"), QVariant::fromValue(book)}, {QStringLiteral("startPosition"), startPosition}};
}

QUrl ScreenRoutes::tabScreen(int index)
{
    switch (index) {
    case LibraryTab:
        return QUrl(QStringLiteral("qrc:/qt/qml/Korvel/Library/LibraryScreen.qml"));
    case HighlightsTab:
        return QUrl(QStringLiteral("qrc:/qt/qml/Korvel/Highlights/HighlightsScreen.qml"));
    case SettingsTab:
        return QUrl(QStringLiteral("qrc:/qt/qml/Korvel/Settings/SettingsPage.qml"));
    default:
        // An index that is no tab gives an empty URL, which callers can test with isEmpty().
        return {};
    }
}

QUrl ScreenRoutes::loginScreen()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Korvel/Auth/LoginScreen.qml"));
}

QUrl ScreenRoutes::signUpScreen()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Korvel/Auth/SignUpScreen.qml"));
}

QUrl ScreenRoutes::confirmationScreen()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Korvel/Auth/ConfirmationScreen.qml"));
}

QUrl ScreenRoutes::forgotPasswordScreen()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Korvel/Auth/ForgotPasswordScreen.qml"));
}

QUrl ScreenRoutes::detailPage()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Korvel/Library/DetailPage.qml"));
}

QString ScreenRoutes::describeStartPosition(const QVariant &startPosition)
{
    // isNull() also catches a variant that is valid but holds null, such as a null passed from
    // QML.
    if (!startPosition.isValid() || startPosition.isNull())
        return QStringLiteral("Opens at its bookmark");
    return QStringLiteral("Starts at ") + startPosition.toString();
}
