#pragma once

#include "provider/authenticated_provider.h"
#include "provider/book_provider.h"
#include "provider/highlight_provider.h"

#include <QtQml/qqml.h>

class QQmlEngine;
class QJSEngine;

// The root's observable objects as QML singletons: every engine is given the ones
// KorvelApp owns for the run (made on first use), never a copy of its own.
struct AuthenticatedProviderSingleton
{
    Q_GADGET
    QML_FOREIGN(AuthenticatedProvider)
    QML_SINGLETON
    QML_NAMED_ELEMENT(AuthenticatedProvider)

public:
    static AuthenticatedProvider *create(QQmlEngine *, QJSEngine *);
};

struct BookProviderSingleton
{
    Q_GADGET
    QML_FOREIGN(BookProvider)
    QML_SINGLETON
    QML_NAMED_ELEMENT(BookProvider)

public:
    static BookProvider *create(QQmlEngine *, QJSEngine *);
};

struct HighlightProviderSingleton
{
    Q_GADGET
    QML_FOREIGN(HighlightProvider)
    QML_SINGLETON
    QML_NAMED_ELEMENT(HighlightProvider)

public:
    static HighlightProvider *create(QQmlEngine *, QJSEngine *);
};
