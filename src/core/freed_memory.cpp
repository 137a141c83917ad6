/*
 * Debounces heap trimming: calls are queued to the application's thread, where one shared timer
 * waits for a pause before a pool thread does the trim.
 */
#include "freed_memory.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace FreedMemory {

void returnSoon()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, [app] {
        static QPointer<QTimer> quiet;
        if (!quiet) {
            quiet = new QTimer(app);
            quiet->setSingleShot(true);
            quiet->setInterval(500);
            QObject::connect(quiet, &QTimer::timeout, app, [] { QThreadPool::globalInstance()->start(&returnNow); });
        }
        // Restarts a wait already running: calls at 0 and 300 ms give one trim, at 800 ms.
        quiet->start();
    }, Qt::QueuedConnection);
}

void returnNow()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace FreedMemory
