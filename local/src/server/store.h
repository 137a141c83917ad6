#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

class QSqlDatabase;

class StoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The statements a store callback may run. Values are always bound, never pasted into SQL.
class SqlSession
{
public:
    explicit SqlSession(QSqlDatabase &db) : m_db(db) {}
    // Rows as column name -> value.
    QList<QVariantMap> rows(const QString &sql, const QVariantList &args = {});
    std::optional<QVariantMap> row(const QString &sql, const QVariantList &args = {});
    // Number of rows changed.
    int exec(const QString &sql, const QVariantList &args = {});

private:
    QSqlDatabase &m_db;
};

// The server's SQLite database (WAL). Every call runs on the store's own thread, one at a
// time, so callers on any HTTP worker thread see a consistent database and a callback is
// atomic with respect to all others. write() wraps its callback in one transaction: an
// exception rolls it back and reaches the caller unchanged. A callback works through the
// SqlSession it is given and never calls the store again. Keep slow work (SRP math, hashing
// files) outside the callbacks.
class Store
{
public:
    explicit Store(const QString &path); // throws StoreError
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // Idempotent schema statements (CREATE ... IF NOT EXISTS), applied in one transaction.
    // Each module calls this for its own tables at start-up.
    void ensureSchema(const QStringList &statements);

    template <typename Fn> auto read(Fn &&fn) -> decltype(fn(std::declval<SqlSession &>()))
    {
        return call(false, std::forward<Fn>(fn));
    }

    template <typename Fn> auto write(Fn &&fn) -> decltype(fn(std::declval<SqlSession &>()))
    {
        return call(true, std::forward<Fn>(fn));
    }

private:
    template <typename Fn> auto call(bool transaction, Fn &&fn) -> decltype(fn(std::declval<SqlSession &>()))
    {
        using Result = decltype(fn(std::declval<SqlSession &>()));
        if constexpr (std::is_void_v<Result>) {
            run(transaction, [&](SqlSession &s) { fn(s); });
        } else {
            std::optional<Result> result;
            run(transaction, [&](SqlSession &s) { result.emplace(fn(s)); });
            return std::move(*result);
        }
    }

    void run(bool transaction, const std::function<void(SqlSession &)> &job);
    void runOnStoreThread(const std::function<void()> &work);
    void threadMain();
    void shutdown();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::unique_ptr<QSqlDatabase> m_db; // created, used and closed on the store thread only
    QString m_connectionName;
    std::thread m_thread;
};
