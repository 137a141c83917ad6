#pragma once

#include <coroutine>
#include <deque>
#include <memory>

// At most `capacity` downloads at once; the others wait in arrival order. A released
// slot passes straight to the longest waiter, which resumes from the event loop.
class DownloadSlots
{
public:
    explicit DownloadSlots(int capacity) : m_capacity(capacity) {}

    struct Acquire
    {
        DownloadSlots &owner;
        bool await_ready() const noexcept { return owner.tryTake(); }
        void await_suspend(std::coroutine_handle<> waiter) { owner.m_waiting.push_back(waiter); }
        void await_resume() const noexcept {}
    };

    // co_await acquire(); then release() exactly once.
    Acquire acquire() { return Acquire{*this}; }
    void release();

    int active() const { return m_active; }
    int waiting() const { return int(m_waiting.size()); }

private:
    bool tryTake() noexcept;

    int m_capacity;
    int m_active = 0;
    std::deque<std::coroutine_handle<>> m_waiting;
};

// Gives a slot back when the download's scope ends, however it ends.
class SlotRelease
{
public:
    explicit SlotRelease(std::shared_ptr<DownloadSlots> owner) : m_slots(std::move(owner)) {}
    ~SlotRelease() { m_slots->release(); }
    SlotRelease(const SlotRelease &) = delete;
    SlotRelease &operator=(const SlotRelease &) = delete;

private:
    std::shared_ptr<DownloadSlots> m_slots;
};
