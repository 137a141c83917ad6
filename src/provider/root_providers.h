#pragma once

#include <functional>

class AuthenticatedProvider;
class BookProvider;
class HighlightProvider;

// The observable objects the application root keeps for the run, for the screens QML
// makes (QML hands a screen no constructor argument). The root hands them over once, at
// start-up; each is made when first asked for, so nothing lists the library before there
// is a session. Tests give a screen its providers through the screen's constructor.
struct RootProviders
{
    std::function<AuthenticatedProvider *()> authenticated;
    std::function<BookProvider *()> books;
    std::function<HighlightProvider *()> highlights;

    // What the root handed over; a screen made before that is a fault of the program.
    static const RootProviders &ofRun();
    static void handOver(RootProviders providers);
};
