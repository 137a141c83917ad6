/*
 * Chooses the QML page for a book, a tab or an account step and returns its address in the
 * program's resources. The functions keep no state and load nothing themselves. For a book,
 * itemScreen() picks the page and itemScreenProperties() supplies the values to set on it.
 */
#include "screen_routes.h"

#include "core/platform.h"

namespace {
bool onWindows()
{
    return Platform::current() == Platform::Os::Windows;
}
} // namespace

ScreenRoutes *ScreenRoutes::create(QQmlEngine *, QJSEngine *)
{
    // Each call makes a new object without a parent, so ownership passes to the caller.
    return new ScreenRoutes;
}

QUrl ScreenRoutes::itemScreen(const Book &book)
{
    switch (book.type) {
    case BookType::MP3:
    case BookType::MP4:
        return QUrl(QStringLiteral("qrc:/qt/qml/Korvel/Listening/ListenPage.qml"));
    case BookType::PDF:
        return QUrl(QStringLiteral("qrc:/qt/qml/Korvel/Document/DocumentPage.qml"));
    case BookType::EPUB:
        // Leaves the switch for the platform-dependent page below. With no default, a compiler can
        // warn about an unlisted type, which would otherwise also end up there.
        break;
    }
    return QUrl(onWindows() ? QStringLiteral("qrc:/qt/qml/Korvel/Reading/read_windows/ReadPage.qml")
                            : QStringLiteral("qrc:/qt/qml/Korvel/Reading/read_compact/ReadPage.qml"));
}

QVariantMap ScreenRoutes::itemScreenProperties(const Book &book, const QVariant &startPosition)
{
    // The keys have to match the page's property names exactly.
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
    return QUrl(QStringLiteral("qrc:/qt/qml/Korvel/Detail/DetailPage.qml"));
}
