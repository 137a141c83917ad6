#pragma once

#include "core/shared_task.h"
#include "models/book.h"
#include "service/library_service.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

class BookListModel;
class QTimer;
class LibraryService;
class LibrarySnapshot;
class SessionGeneration;

// The user's library as every screen sees it: books by file name, in the order of the
// last listing. Changes only after the library API confirmed them (but for positions the
// server could not take, below), then emits changed() once. Construction starts the first
// load.
//
// It holds one user's data: when the session moves on (sign-out, another user) it empties
// at once, and every answer to a request begun before is dropped. A position the server
// could not take (no network) is shown here at once and kept with the snapshot, stamped
// with the time the reader reached it; it goes out after the next listing that arrives
// (the offline line's Retry, a timer with back-off), unless that listing holds a newer
// position (read on another computer since) or no longer the item. A failed listing keeps
// the last good contents and says why (failure(), reloadFailed()); of overlapping
// reloads only the latest counts. Bookmark writes go out one at a time per item, the
// newest waiting position replacing any older one still waiting, and a listing never
// takes a book back to an older bookmark than the one stored here.
class BookProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    Q_PROPERTY(bool stale READ isStale NOTIFY changed)
    Q_PROPERTY(QDateTime syncedAt READ syncedAt NOTIFY changed)
    Q_PROPERTY(BookListModel *model READ model CONSTANT)

public:
    // Without a session generation the provider never clears itself (tests of one class).
    // With a snapshot, the library last kept on this computer shows until a listing
    // arrives (or in its place when none can), and what is shown is kept there.
    explicit BookProvider(std::shared_ptr<LibraryService> service, std::shared_ptr<SessionGeneration> session = {},
                          std::shared_ptr<LibrarySnapshot> snapshot = {}, QObject *parent = nullptr);
    ~BookProvider() override;

    // False until a reload has finished in this session (even a failed one).
    bool isLoaded() const { return m_loaded; }
    // Why the last reload failed; empty after one that succeeded.
    QString failure() const { return m_failure; }
    // A library is shown that the server could not confirm: the last reload failed (no
    // network), what shows is what was loaded or kept before.
    bool isStale() const { return !m_failure.isEmpty() && !m_books.isEmpty(); }
    // When the server's listing last arrived, here or in an earlier run; invalid when never.
    QDateTime syncedAt() const { return m_syncedAt; }
    QList<Book> books() const { return m_books; }
    std::optional<Book> getBook(const QString &fileName) const;
    BookListModel *model() const { return m_model; }
    // Bookmark writes sent or waiting.
    int pendingWrites() const;
    // Positions the server has not confirmed yet, by file name.
    int unsentBookmarks() const { return int(m_unsent.size()); }

    // Replaces the library with the listing; a failed listing keeps it as it is.
    QCoro::Task<> reloadBooks();
    // reloadBooks() without waiting (pull-to-refresh, after a login).
    Q_INVOKABLE void refresh();
    // Writes the book's position, with how far through the item it is when the screen
    // knows (kept with the bookmark here, see Bookmark::progress). Completes once this
    // position (or a newer one given meanwhile, which replaces it while it waits) has been
    // answered.
    QCoro::Task<> updateBookmark(QString fileName, BookmarkType type, QString position,
                                 std::optional<double> progress = std::nullopt);
    // Removes the book once the API deleted it; returns the service's answer.
    QCoro::Task<bool> deleteBook(Book book);
    // Uploads the file and stores the new Book under its file name (at the end, or in
    // place of the item of the same name); false when the upload failed or the session
    // changed meanwhile.
    QCoro::Task<bool> uploadBook(QString fileName, QString filePath, UploadProgress progress = {});

signals:
    void changed();
    // A listing arrived and replaced the library (after changed()): what the items' files
    // say may have changed too (a transcript made meanwhile).
    void reloaded();
    // A reload failed; what is shown stays as it was.
    void reloadFailed(const QString &message);
    // No bookmark write is out or waiting any more.
    void writesSettled();

private:
    // What the snapshot holds for this user, while nothing else was loaded in this session.
    void showKept();
    void keep();

    struct PendingBookmark
    {
        BookmarkType type;
        QString position;
        Instant reachedAt;
        std::optional<double> progress;
    };

    void queueBookmark(const QString &fileName, PendingBookmark bookmark);
    // After a listing: the unsent positions still worth sending go out, the others are dropped.
    void sendUnsent();
    void retryLater();

    void replaceAll(const QList<Book> &books);
    // Forgets the last session silently; the session's forgotten() then notifies.
    void clearForNewSession();
    // Sends the book's waiting positions one at a time until none is left.
    QCoro::Task<bool> writeBookmarks(QString fileName);
    bool isCurrent(quint64 generation) const;

    std::shared_ptr<LibraryService> m_service;
    std::shared_ptr<SessionGeneration> m_session;
    std::shared_ptr<LibrarySnapshot> m_snapshot;
    QDateTime m_syncedAt;
    QList<Book> m_books;                 // insertion order
    QHash<QString, qsizetype> m_indexOf; // fileName -> position in m_books
    bool m_loaded = false;
    QString m_failure;
    quint64 m_reloadSerial = 0;
    QHash<QString, PendingBookmark> m_waitingBookmarks; // per file: the newest position not yet sent
    QHash<QString, std::shared_ptr<SharedTask<bool>>> m_bookmarkWriters; // per file with a write out
    QHash<QString, Bookmark> m_unsent; // per file: the newest position the server did not take
    QTimer *m_retry = nullptr;
    BookListModel *m_model = nullptr;
};
