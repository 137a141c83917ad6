#pragma once

#include <QCoroTask>
#include <QTimer>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// One asynchronous result that any number of callers await: the task runs once, and
// every waiter gets its value or its exception. Waiters resume from the event loop,
// never inside the task that finished.
template<typename T>
class SharedTask
{
public:
    explicit SharedTask(QCoro::Task<T> task) : m_state(std::make_shared<State>()) { run(std::move(task), m_state); }

    bool isDone() const { return m_state->done; }
    QCoro::Task<T> result() const { return wait(m_state); }

private:
    struct State
    {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

    struct Awaiter
    {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> waiter) { state->waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };

    static QCoro::Task<> run(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        try {
            state->value.emplace(co_await std::move(task));
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        for (const std::coroutine_handle<> waiter : std::exchange(state->waiters, {}))
            QTimer::singleShot(0, [waiter] { waiter.resume(); });
    }

    static QCoro::Task<T> wait(std::shared_ptr<State> state)
    {
        // A named awaiter: GCC 12 loses temporaries of a co_await expression across the suspension.
        Awaiter awaiter{state};
        co_await awaiter;
        if (state->error)
            std::rethrow_exception(state->error);
        // A copy: returning the stored value itself would hand it over to the first waiter.
        co_return T(*state->value);
    }

    std::shared_ptr<State> m_state;
};
