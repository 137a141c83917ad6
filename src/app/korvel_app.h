#pragma once

#include <QObject>
#include <QPointer>

class AuthenticatedProvider;
class BookProvider;
class HighlightProvider;

// The application root: owns, for the whole run, the observable objects every screen
// finds (settings are made by start-up; the others on first use).
class KorvelApp : public QObject
{
    Q_OBJECT

public:
    static KorvelApp &instance();

    AuthenticatedProvider *authenticatedProvider();
    BookProvider *bookProvider();
    HighlightProvider *highlightProvider();

private:
    KorvelApp() = default;

    QPointer<AuthenticatedProvider> m_authenticatedProvider;
    QPointer<BookProvider> m_bookProvider;
    QPointer<HighlightProvider> m_highlightProvider;
};
