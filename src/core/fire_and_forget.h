#pragma once

#include "logging.h"

#include <QCoroTask>
#include <exception>

// Starts a task whose result nobody waits for. A failure is logged, never thrown:
// analytics and unawaited reloads go through here.
template<typename T>
void fireAndForget(QCoro::Task<T> task, const char *what = "background task")
{
    [](QCoro::Task<T> task, const char *what) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (const std::exception &e) {
            qCWarning(lcTasks) << what << "failed:" << e.what();
        } catch (...) {
            qCWarning(lcTasks) << what << "failed";
        }
    }(std::move(task), what);
}
