#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>

class AuthenticatedProvider;
class BookProvider;
class HighlightProvider;

// The application root: owns, for the whole run, the observable objects every screen
// works with (settings are made by start-up; the others on first use), and hands them to
// the screens QML makes (RootProviders) and to QML as singletons (root_singletons.h).
class KorvelApp : public QObject
{
    Q_OBJECT

public:
    static KorvelApp &instance();

    AuthenticatedProvider *authenticatedProvider();
    BookProvider *bookProvider();
    HighlightProvider *highlightProvider();

    // Runs the event loop until every bookmark write and every analytics event has been
    // answered, or the time is up (after the main loop has ended: the writes the closing
    // screens started, the last screen views).
    void finishWrites(std::chrono::milliseconds timeout);

private:
    KorvelApp();

    QPointer<AuthenticatedProvider> m_authenticatedProvider;
    QPointer<BookProvider> m_bookProvider;
    QPointer<HighlightProvider> m_highlightProvider;
};
