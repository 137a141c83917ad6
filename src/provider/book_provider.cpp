/*
 * Holds the library in memory and keeps it in step with the service, the snapshot and the session.
 * Requests are coroutines that note the session generation first and check it, and that the
 * provider still exists, after waiting and before they change members. A bookmark position goes
 * into m_waitingBookmarks, is sent by the one writer of its file, and lands in m_unsent if
 * refused, from where a later listing queues it again. m_books and m_indexOf must always match, so
 * structural changes go through replaceAll(). changed() drives both the model and the snapshot.
 */
#include "book_provider.h"

#include "book_list_model.h"
#include "core/fire_and_forget.h"
#include "core/logging.h"
#include "core/session_generation.h"
#include "service/library_service.h"
#include "service/offline/library_snapshot.h"

#include <QPointer>
#include <QTimer>

namespace {
// How long after a failed write or listing the library is asked again, doubling up to the last.
constexpr std::chrono::milliseconds kFirstRetry{30000};
constexpr std::chrono::milliseconds kLastRetry{600000};
} // namespace

BookProvider::BookProvider(std::shared_ptr<LibraryService> service, std::shared_ptr<SessionGeneration> session,
                           std::shared_ptr<LibrarySnapshot> snapshot, QObject *parent)
    : QObject(parent), m_service(std::move(service)), m_session(std::move(session)), m_snapshot(std::move(snapshot)),
      m_model(new BookListModel(this, this))
{
    if (m_session) {
        connect(m_session.get(), &SessionGeneration::advanced, this, &BookProvider::clearForNewSession);
        connect(m_session.get(), &SessionGeneration::forgotten, this, &BookProvider::changed);
    }
    connect(this, &BookProvider::changed, this, &BookProvider::keep);
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    m_retry->setInterval(kFirstRetry);
    connect(m_retry, &QTimer::timeout, this, &BookProvider::refresh);
    // Last, because the task starts running at once: showKept() may already emit changed(), and a
    // failed listing may need m_retry.
    fireAndForget(reloadBooks(), "first book listing");
}

void BookProvider::retryLater()
{
    // A retry already under way is left alone, so several failures close together cause one new
    // listing.
    if (m_retry->isActive())
        return;
    m_retry->start();
    m_retry->setInterval(std::min(m_retry->intervalAsDuration() * 2, kLastRetry)); // the next one waits longer
}

void BookProvider::showKept()
{
    if (!m_snapshot || m_loaded)
        return;
    // Taken over before the check for an empty library, so positions kept in an earlier run are
    // considered after the next listing even if no books were kept.
    for (const UnsentBookmark &each : m_snapshot->unsentBookmarks())
        m_unsent.insert(each.fileName, each.bookmark);
    m_syncedAt = m_snapshot->syncedAt();
    const QList<Book> kept = m_snapshot->books();
    if (kept.isEmpty())
        return;
    replaceAll(kept);
    m_loaded = true;
    emit changed();
}

void BookProvider::keep()
{
    // Before loading, and after clearForNewSession(), m_books is empty; writing it then would
    // replace the kept library with nothing.
    if (!m_snapshot || !m_loaded)
        return;
    QList<UnsentBookmark> unsent;
    for (auto it = m_unsent.cbegin(); it != m_unsent.cend(); ++it)
        unsent.append({it.key(), it.value()});
    m_snapshot->keepBooks(m_books, unsent, m_syncedAt);
}

BookProvider::~BookProvider() = default;

bool BookProvider::isCurrent(quint64 generation) const
{
    return !m_session || m_session->isCurrent(generation);
}

std::optional<Book> BookProvider::getBook(const QString &fileName) const
{
    const auto it = m_indexOf.constFind(fileName);
    if (it == m_indexOf.cend())
        return std::nullopt;
    return m_books.at(*it);
}

int BookProvider::pendingWrites() const
{
    // A file with one position being sent and a newer one waiting counts as two.
    return int(m_bookmarkWriters.size() + m_waitingBookmarks.size());
}

void BookProvider::replaceAll(const QList<Book> &books)
{
    // The argument must not be m_books itself, which is emptied first; callers pass separate
    // lists. Records a, b, a give two books, with the second a at index 0 and b at 1.
    m_books.clear();
    m_indexOf.clear();
    for (const Book &book : books) {
        const auto it = m_indexOf.constFind(book.fileName);
        if (it != m_indexOf.cend()) {
            m_books[*it] = book; // a later record of the same file keeps the earlier place
        } else {
            m_indexOf.insert(book.fileName, m_books.size());
            m_books.append(book);
        }
    }
}

void BookProvider::clearForNewSession()
{
    // Read before the maps are emptied. The old writers end without a signal once the generation
    // has moved on, so writesSettled() has to come from here.
    const bool hadWrites = pendingWrites() > 0;
    m_books.clear();
    m_indexOf.clear();
    m_loaded = false;
    m_failure.clear();
    m_syncedAt = QDateTime();
    m_waitingBookmarks.clear(); // never sent under the next session
    m_bookmarkWriters.clear();
    m_unsent.clear();
    m_retry->stop();
    m_retry->setInterval(kFirstRetry);
    if (hadWrites)
        emit writesSettled();
}

void BookProvider::refresh()
{
    fireAndForget(reloadBooks(), "book listing");
}

QCoro::Task<> BookProvider::reloadBooks()
{
    QPointer<BookProvider> self(this);
    const auto service = m_service;
    const quint64 generation = m_session ? m_session->current() : 0;
    // If a second reload starts while the first waits, the number goes from 1 to 2, and the first
    // one's answer no longer matches and is dropped.
    const quint64 serial = ++m_reloadSerial;
    showKept();
    const Listing<Book> listing = co_await service->listBooks();
    if (!self || !isCurrent(generation) || serial != m_reloadSerial)
        co_return; // another user's, or overtaken by a later reload
    m_loaded = true;
    if (!listing.ok()) {
        m_failure = listing.failure;
        // Without unsent positions a failed listing sets no timer; the next reload then has to be
        // asked for.
        if (!m_unsent.isEmpty())
            retryLater();
        emit changed();
        emit reloadFailed(listing.failure);
        co_return;
    }
    m_retry->stop(); // the unsent positions go now; the wait grows until they are taken
    m_failure.clear();
    QList<Book> books = listing.items;
    for (Book &book : books) {
        // A bookmark stored here after the listing was read is newer than the listing's.
        const auto kept = getBook(book.fileName);
        // A bookmark stored here at 10:05 wins over the listing's from 10:00. Books missing from
        // the listing are not looked at and so disappear.
        if (kept && kept->bookmark && (!book.bookmark || kept->bookmark->createdAt > book.bookmark->createdAt))
            book.bookmark = kept->bookmark;
        // The listing knows nothing of progress: the same position keeps what was seen here.
        else if (kept && kept->bookmark && book.bookmark && !book.bookmark->progress &&
                 kept->bookmark->type == book.bookmark->type && kept->bookmark->position == book.bookmark->position)
            book.bookmark->progress = kept->bookmark->progress;
    }
    replaceAll(books);
    m_syncedAt = QDateTime::currentDateTimeUtc();
    // Must follow replaceAll(), because sendUnsent() judges the positions against the new library.
    sendUnsent();
    emit changed();
    // A slot run by changed() may have deleted the provider, so the pointer is tested again.
    if (self)
        emit reloaded();
}

void BookProvider::sendUnsent()
{
    // A copy, since the loop removes entries and a writer started by it can change m_unsent too.
    const auto unsent = m_unsent;
    for (auto it = unsent.cbegin(); it != unsent.cend(); ++it) {
        const auto book = getBook(it.key());
        // Equal times do not count as newer: that is the case when the merge in reloadBooks() kept
        // this very position, which still has to be sent.
        const bool newerThere = book && book->bookmark && book->bookmark->createdAt > it->createdAt;
        if (!book || newerThere) {
            qCInfo(lcBookService) << "An unsent position of" << it.key() << "is dropped:"
                                  << (book ? "a newer one was stored since" : "the item is gone");
            m_unsent.remove(it.key());
            continue;
        }
        // Queueing would overwrite a position already waiting, so a file with a write waiting or
        // out is passed over.
        if (!m_waitingBookmarks.contains(it.key()) && !m_bookmarkWriters.contains(it.key()))
            queueBookmark(it.key(), PendingBookmark{it->type, it->position, it->createdAt, it->progress});
    }
}

QCoro::Task<> BookProvider::updateBookmark(QString fileName, BookmarkType type, QString position,
                                           std::optional<double> progress)
{
    queueBookmark(fileName,
                  PendingBookmark{type, std::move(position), Instant(QDateTime::currentDateTimeUtc()), progress});
    // There is no writer if the write finished without suspending. Otherwise the local pointer
    // keeps the task alive after writeBookmarks() has taken it out of the map.
    std::shared_ptr<SharedTask<bool>> writer = m_bookmarkWriters.value(fileName);
    if (writer) {
        QCoro::Task<bool> written = writer->result(); // named: GCC 12 and co_await temporaries
        co_await std::move(written);
    }
}

void BookProvider::queueBookmark(const QString &fileName, PendingBookmark bookmark)
{
    // Stored before a writer is made, because writeBookmarks() starts at once and takes its first
    // position from this map.
    m_waitingBookmarks.insert(fileName, std::move(bookmark));
    std::shared_ptr<SharedTask<bool>> writer = m_bookmarkWriters.value(fileName);
    if (!writer) {
        writer = std::make_shared<SharedTask<bool>>(writeBookmarks(fileName));
        // A task already finished has done its removal from the map. Entering it now would leave a
        // dead writer there, and later positions of this file would wait without being sent.
        if (!writer->isDone())
            m_bookmarkWriters.insert(fileName, writer);
    }
}

QCoro::Task<bool> BookProvider::writeBookmarks(QString fileName)
{
    QPointer<BookProvider> self(this);
    const auto service = m_service;
    const quint64 generation = m_session ? m_session->current() : 0;
    while (self && isCurrent(generation) && m_waitingBookmarks.contains(fileName)) {
        // Taking the entry frees the place for newer positions. If p2 and p3 arrive while p1 is
        // out, p3 replaces p2, and the next round sends p3.
        const PendingBookmark next = m_waitingBookmarks.take(fileName);
        std::optional<Bookmark> bookmark = co_await service->updateBookmark(fileName, next.type, next.position);
        if (!self || !isCurrent(generation))
            co_return false;
        // Looked up after the wait, since a reload or deletion meanwhile may have moved or removed
        // the book.
        const auto it = m_indexOf.constFind(fileName);
        if (bookmark) {
            // The progress was measured for the position sent, so it is attached only if the
            // answer holds that same position.
            if (bookmark->position == next.position)
                bookmark->progress = next.progress;
            m_unsent.remove(fileName); // older than the one just written
            if (m_unsent.isEmpty())
                m_retry->setInterval(kFirstRetry);
            if (it != m_indexOf.cend())
                m_books[*it].bookmark = bookmark;
        } else {
            // Not taken (no network): shown and kept here, sent after the next listing.
            const Bookmark reached{next.type, next.position, next.reachedAt, next.progress};
            m_unsent.insert(fileName, reached);
            if (it != m_indexOf.cend())
                m_books[*it].bookmark = reached;
            retryLater();
        }
        if (it != m_indexOf.cend())
            emit changed();
    }
    // The session may have changed during the loop; the map may then hold the next session's
    // writer for this file, which must stay.
    if (!self || !isCurrent(generation))
        co_return false;
    // Removed before counting, or this writer would itself keep pendingWrites() above 0.
    m_bookmarkWriters.remove(fileName);
    if (pendingWrites() == 0)
        emit writesSettled();
    co_return true;
}

QCoro::Task<bool> BookProvider::deleteBook(Book book)
{
    QPointer<BookProvider> self(this);
    const auto service = m_service;
    const quint64 generation = m_session ? m_session->current() : 0;
    // Copied first, because the book is moved into the service call.
    const QString fileName = book.fileName;
    const bool deleted = co_await service->deleteBook(std::move(book));
    if (!self || !isCurrent(generation))
        co_return false;
    if (!deleted)
        co_return false;
    const auto it = m_indexOf.constFind(fileName);
    if (it != m_indexOf.cend()) {
        // Removing a book shifts those after it: without b, c in a, b, c moves from 2 to 1. The
        // index is therefore rebuilt from the shortened copy.
        QList<Book> remaining = m_books;
        remaining.removeAt(*it);
        replaceAll(remaining);
        emit changed();
    }
    co_return true;
}

QCoro::Task<bool> BookProvider::uploadBook(QString fileName, QString filePath, UploadProgress progress)
{
    QPointer<BookProvider> self(this);
    const auto service = m_service;
    const quint64 generation = m_session ? m_session->current() : 0;
    const std::optional<Book> book = co_await service->uploadBook(fileName, filePath, std::move(progress));
    if (!book)
        co_return false;
    if (!self || !isCurrent(generation)) {
        qCWarning(lcBookService) << "An upload answered after the session changed was dropped:" << fileName;
        co_return false;
    }
    QList<Book> books = m_books;
    // Searched by the name in the service's answer, not by the argument. A match is replaced in
    // its place, and a new name goes to the end.
    const auto it = m_indexOf.constFind(book->fileName);
    if (it != m_indexOf.cend())
        books[*it] = *book;
    else
        books.append(*book);
    replaceAll(books);
    emit changed();
    co_return true;
}
