/*
 * Runs SQL against one SQLite connection that belongs to a single thread. A job passes from run()
 * to runOnStoreThread(), which queues it and blocks the caller on a future; threadMain() executes
 * it and sends back completion or the exception. m_mutex guards the queue and m_stopping, while
 * the connection needs no lock because only the store thread touches it. The thread therefore
 * starts before the database is opened, and the connection is closed on it before it stops.
 */
#include "store.h"

#include "random_text.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <future>

namespace {

QSqlQuery prepared(QSqlDatabase &db, const QString &sql, const QVariantList &args)
{
    QSqlQuery query(db);
    if (!query.prepare(sql))
        throw StoreError("SQL prepare failed: " + query.lastError().text().toStdString());
    // Binding is positional, so the order of args must match the order of the placeholders.
    for (const QVariant &arg : args)
        query.addBindValue(arg);
    if (!query.exec())
        throw StoreError("SQL failed: " + query.lastError().text().toStdString());
    return query;
}

} // namespace

QList<QVariantMap> SqlSession::rows(const QString &sql, const QVariantList &args)
{
    QSqlQuery query = prepared(m_db, sql, args);
    QList<QVariantMap> out;
    while (query.next()) {
        const QSqlRecord record = query.record();
        QVariantMap row;
        // Columns with equal names collapse into one entry and the later one wins, so a join needs
        // aliases.
        for (int i = 0; i < record.count(); ++i)
            row.insert(record.fieldName(i), record.value(i));
        out.append(row);
    }
    return out;
}

std::optional<QVariantMap> SqlSession::row(const QString &sql, const QVariantList &args)
{
    // Fetches every matching row before keeping the first, so a query that can match many should
    // carry its own LIMIT.
    const QList<QVariantMap> all = rows(sql, args);
    if (all.isEmpty())
        return std::nullopt;
    return all.first();
}

int SqlSession::exec(const QString &sql, const QVariantList &args)
{
    return prepared(m_db, sql, args).numRowsAffected();
}

Store::Store(const QString &path)
    : m_connectionName(QStringLiteral("korvel-local-store-") + RandomText::hex(6))
{
    m_thread = std::thread([this] { threadMain(); });
    try {
        runOnStoreThread([this, path] {
            m_db = std::make_unique<QSqlDatabase>(
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName));
            m_db->setDatabaseName(path);
            if (!m_db->open())
                throw StoreError("cannot open " + path.toStdString() + ": " +
                                 m_db->lastError().text().toStdString());
            SqlSession session(*m_db);
            session.rows(QStringLiteral("PRAGMA journal_mode=WAL"));
            session.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
            session.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
            session.exec(QStringLiteral("PRAGMA busy_timeout=5000"));
        });
        ensureSchema({QStringLiteral(
            "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)")});
    } catch (...) {
        // A throwing constructor never reaches the destructor, and destroying a thread that is
        // still joinable would terminate the process.
        shutdown();
        throw;
    }
}

Store::~Store()
{
    shutdown();
}

void Store::shutdown()
{
    if (!m_thread.joinable())
        return;
    try {
        runOnStoreThread([this] {
            if (m_db) {
                m_db->close();
                // The handle has to go before removeDatabase(), which expects no remaining user of
                // the connection.
                m_db.reset();
            }
            QSqlDatabase::removeDatabase(m_connectionName);
        });
    } catch (...) {
    }
    {
        std::lock_guard lock(m_mutex);
        // Set only after the closing job has run, because runOnStoreThread() refuses work once
        // this is true.
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void Store::ensureSchema(const QStringList &statements)
{
    write([&](SqlSession &s) {
        for (const QString &statement : statements)
            s.exec(statement);
    });
}

void Store::run(bool transaction, const std::function<void(SqlSession &)> &job)
{
    runOnStoreThread([&] {
        if (!m_db)
            throw StoreError("the store is closed");
        SqlSession session(*m_db);
        if (!transaction) {
            job(session);
            return;
        }
        if (!m_db->transaction())
            throw StoreError("cannot begin a transaction: " + m_db->lastError().text().toStdString());
        try {
            job(session);
        } catch (...) {
            m_db->rollback();
            throw;
        }
        if (!m_db->commit()) {
            // Read before the rollback, which could replace the last error.
            const std::string error = m_db->lastError().text().toStdString();
            m_db->rollback();
            throw StoreError("cannot commit: " + error);
        }
    });
}

void Store::runOnStoreThread(const std::function<void()> &work)
{
    // Waiting here for a job that only this same thread can run would deadlock.
    if (std::this_thread::get_id() == m_thread.get_id())
        throw StoreError("a store callback called the store: use the SqlSession it was given");
    std::promise<void> done;
    auto finished = done.get_future();
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            throw StoreError("the store is closed");
        // The job refers to locals of this call, which stays blocked in finished.get() until the
        // result is set.
        m_queue.push_back([&] {
            try {
                work();
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        });
    }
    m_wake.notify_one();
    finished.get();
}

void Store::threadMain()
{
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // An empty queue after waking means the store is stopping; jobs queued earlier are
            // still run first.
            if (m_queue.empty())
                return;
            next = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs with the mutex released, so other threads can queue work meanwhile.
        next();
    }
}
