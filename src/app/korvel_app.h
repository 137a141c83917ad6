#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>

class AuthenticatedProvider;
class BookProvider;
class BookService;
class HighlightProvider;
class LibrarySnapshot;
class PreferencesStore;
class S3CacheManager;
class SettingsProvider;
class UserService;

// The application root: makes and owns, for the whole run, every service and observable
// object the screens work with, and hands them down: to objects made in C++ by their
// constructors, to the objects QML makes through RootObjects, and to QML as singletons
// (root_singletons.h). The settings are read when the root is made; the others are made
// on first use, so nothing talks to the cloud before the deployment is known and nothing
// lists the library before there is a session.
class KorvelApp : public QObject
{
    Q_OBJECT

public:
    static KorvelApp &instance();

    SettingsProvider *settings() const { return m_settings; }
    UserService &users();
    std::shared_ptr<S3CacheManager> cache();
    std::shared_ptr<BookService> bookService();
    std::shared_ptr<LibrarySnapshot> librarySnapshot();
    AuthenticatedProvider *authenticatedProvider();
    BookProvider *bookProvider();
    HighlightProvider *highlightProvider();

    // Runs the event loop until every bookmark write and every analytics event has been
    // answered, or the time is up (after the main loop has ended: the writes the closing
    // screens started, the last screen views).
    void finishWrites(std::chrono::milliseconds timeout);

private:
    KorvelApp();
    ~KorvelApp() override;

    std::shared_ptr<PreferencesStore> m_preferences;
    SettingsProvider *m_settings = nullptr;
    std::unique_ptr<UserService> m_users;
    std::shared_ptr<S3CacheManager> m_cache;
    std::shared_ptr<BookService> m_bookService;
    std::shared_ptr<LibrarySnapshot> m_librarySnapshot;
    QPointer<AuthenticatedProvider> m_authenticatedProvider;
    QPointer<BookProvider> m_bookProvider;
    QPointer<HighlightProvider> m_highlightProvider;
};
