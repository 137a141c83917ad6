#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <signal.h>
#include <thread>

// Freezes the session bus daemon (SIGSTOP) for as long as it lives, as a daemon under
// heavy load or stuck would be. A thread of its own wakes the daemon after `limit` at
// the latest, so a call that waits for the bus cannot wait for ever; `wokenByLimit()`
// then tells that something waited for it. Run inside dbus-run-session.
class StoppedBusDaemon
{
public:
    explicit StoppedBusDaemon(std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(
            QStringLiteral("org.freedesktop.DBus"));
        m_pid = pid.isValid() ? pid_t(pid.value()) : 0;
        if (m_pid <= 0 || ::kill(m_pid, SIGSTOP) != 0) {
            m_pid = 0;
            return;
        }
        m_waker = std::thread([this, limit] {
            std::unique_lock lock(m_mutex);
            if (!m_released.wait_for(lock, limit, [this] { return m_done; })) {
                m_wokenByLimit = true;
                ::kill(m_pid, SIGCONT);
            }
        });
    }
    ~StoppedBusDaemon() { resume(); }

    bool isStopped() const { return m_pid > 0; }
    bool wokenByLimit() const { return m_wokenByLimit; }

    void resume()
    {
        if (m_pid <= 0)
            return;
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_released.notify_all();
        m_waker.join();
        ::kill(m_pid, SIGCONT);
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
    std::thread m_waker;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_done = false;
    std::atomic<bool> m_wokenByLimit = false;
};
