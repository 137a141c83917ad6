#pragma once

#include <functional>
#include <memory>

class AuthenticatedProvider;
class BookProvider;
class BookService;
class HighlightProvider;
class S3CacheManager;
class SettingsProvider;
class UserService;

// What the application root made for the run, for the objects QML makes (QML hands an
// object no constructor argument). The root hands its makers over once, at start-up; each
// object is made when first asked for (nothing lists the library before there is a
// session). Objects made in C++ take theirs through their constructors; a test that lets
// QML make a screen hands over its own makers.
class RootObjects
{
public:
    struct Makers
    {
        std::function<UserService &()> users;
        std::function<std::shared_ptr<BookService>()> bookService;
        std::function<std::shared_ptr<S3CacheManager>()> cache;
        std::function<SettingsProvider *()> settings;
        std::function<AuthenticatedProvider *()> authenticated;
        std::function<BookProvider *()> books;
        std::function<HighlightProvider *()> highlights;
    };

    static void handOver(Makers makers);

    // Each ends the program when nothing was handed over for it: an object asked for
    // before the root made its makers is a fault of the program.
    static UserService &users();
    static std::shared_ptr<BookService> bookService();
    static std::shared_ptr<S3CacheManager> cache();
    static AuthenticatedProvider *authenticated();
    static BookProvider *books();
    static HighlightProvider *highlights();
    // Null when none was handed over (a test of one screen that reads no settings).
    static SettingsProvider *settings();
};
