/*
 * Holds the highlights as one list per file, beside a queue of changes the library has not
 * answered. The changed() signal drives both the list model and keep(), which hands lists and
 * queue to the snapshot, so the state has to be complete before it is emitted. Requests are
 * coroutines tied to a session generation; after waiting they check that the provider and the
 * session still stand before they touch members. While anything is queued, new changes join the
 * queue, and reloadHighlights() starts sending it once a listing has arrived.
 */
#include "highlight_provider.h"

#include "core/fire_and_forget.h"
#include "core/logging.h"
#include "core/session_generation.h"
#include "highlight_list_model.h"
#include "service/library_service.h"
#include "service/offline/library_snapshot.h"

#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <chrono>

namespace {
constexpr std::chrono::milliseconds kFirstRetry{30000};
constexpr std::chrono::milliseconds kLastRetry{600000};
} // namespace

// m_model is declared after the containers, so they are already constructed when the model's
// constructor reads them through highlights().
HighlightProvider::HighlightProvider(std::shared_ptr<LibraryService> service,
                                     std::shared_ptr<SessionGeneration> session,
                                     std::shared_ptr<LibrarySnapshot> snapshot, QObject *parent)
    : QObject(parent), m_service(std::move(service)), m_session(std::move(session)), m_snapshot(std::move(snapshot)),
      m_model(new HighlightListModel(this, QString(), this))
{
    if (m_session) {
        connect(m_session.get(), &SessionGeneration::advanced, this, &HighlightProvider::clearForNewSession);
        connect(m_session.get(), &SessionGeneration::forgotten, this, &HighlightProvider::changed);
    }
    connect(this, &HighlightProvider::changed, this, &HighlightProvider::keep);
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    m_retry->setInterval(kFirstRetry);
    connect(m_retry, &QTimer::timeout, this, &HighlightProvider::refresh);
    // The coroutine runs at once up to its first suspension, so showKept() can emit changed() in
    // here; the model, the connection to keep() and m_retry have to exist before it.
    fireAndForget(reloadHighlights(), "first highlight listing");
}

void HighlightProvider::retryLater()
{
    if (m_retry->isActive())
        return;
    m_retry->start();
    m_retry->setInterval(std::min(m_retry->intervalAsDuration() * 2, kLastRetry)); // the next one waits longer
}

void HighlightProvider::showKept()
{
    if (!m_snapshot || m_loaded)
        return;
    m_outbox = m_snapshot->unsentHighlightChanges();
    const QList<std::shared_ptr<Highlight>> kept = m_snapshot->highlights();
    if (kept.isEmpty() && m_outbox.isEmpty())
        return;
    for (const auto &highlight : kept)
        insert(highlight);
    showUnsent();
    m_loaded = true;
    emit changed();
}

void HighlightProvider::showUnsent()
{
    // Replayed in the order they were made: a highlight created and then deleted while offline
    // ends up absent.
    for (const UnsentHighlightChange &change : std::as_const(m_outbox)) {
        if (change.kind == UnsentHighlightChange::Create)
            insert(change.highlight);
        else
            remove(change.highlight);
    }
}

// After clearForNewSession() m_loaded is false and the queue is empty, so a changed() that follows
// writes nothing, and the emptied lists do not replace what was kept.
void HighlightProvider::keep()
{
    // Before anything was loaded only the waiting changes are worth keeping (none were
    // kept before, or they would show).
    if (m_snapshot && (m_loaded || !m_outbox.isEmpty()))
        m_snapshot->keepHighlights(highlights(), m_outbox, QDateTime());
}

void HighlightProvider::enqueue(UnsentHighlightChange::Kind kind, const std::shared_ptr<Highlight> &highlight)
{
    m_outbox.append({kind, highlight});
}

HighlightProvider::~HighlightProvider() = default;

bool HighlightProvider::isCurrent(quint64 generation) const
{
    return !m_session || m_session->isCurrent(generation);
}

QString HighlightProvider::positionKey(const QString &fileName, const QString &position)
{
    // The null character keeps the two parts apart: without it, file "a" with position "bc" and
    // file "ab" with position "c" would share the key "abc".
    return fileName + QChar(0) + position;
}

QList<std::shared_ptr<Highlight>> &HighlightProvider::fileEntry(const QString &fileName)
{
    // Has to come before operator[], which creates the entry and would make the file look known
    // already. The returned reference points into the hash, so it must not be used after another
    // file is added.
    if (!m_byFile.contains(fileName))
        m_files.append(fileName);
    return m_byFile[fileName];
}

QList<std::shared_ptr<Highlight>> HighlightProvider::getHighlights(const QString &fileName) const
{
    return m_byFile.value(fileName);
}

QList<std::shared_ptr<Highlight>> HighlightProvider::highlights() const
{
    QList<std::shared_ptr<Highlight>> result;
    for (const QString &fileName : m_files)
        result.append(m_byFile.value(fileName));
    return result;
}

std::shared_ptr<Highlight> HighlightProvider::storedAt(const QString &fileName, const QString &position) const
{
    const auto it = m_byFile.constFind(fileName);
    if (it == m_byFile.cend())
        return nullptr;
    const auto found = std::find_if(it->cbegin(), it->cend(), [&](const auto &h) { return h->position == position; });
    return found == it->cend() ? nullptr : *found;
}

void HighlightProvider::insert(const std::shared_ptr<Highlight> &highlight)
{
    QList<std::shared_ptr<Highlight>> &list = fileEntry(highlight->fileName);
    // Two empty optionals compare equal, so without this test records that have no id would
    // replace one another. Erasing before the search lets a record with a changed createdAt move
    // to its new place.
    if (highlight->highlightId) {
        const auto same = std::find_if(list.begin(), list.end(),
                                       [&](const auto &h) { return h->highlightId == highlight->highlightId; });
        if (same != list.end())
            list.erase(same);
    }
    // Newest first; among equal instants, in the order they came.
    const auto at = std::upper_bound(list.begin(), list.end(), highlight, [](const auto &a, const auto &b) {
        // The search stops at the first record older than the new one: with 12:00, 10:00 and 09:00
        // in the list, another 10:00 goes to index 2, behind the one already there.
        return a->createdAt > b->createdAt;
    });
    list.insert(at, highlight);
}

void HighlightProvider::remove(const std::shared_ptr<Highlight> &highlight)
{
    const auto it = m_byFile.find(highlight->fileName);
    if (it == m_byFile.end())
        return;
    it->removeIf([&](const auto &h) {
        return h == highlight || (highlight->highlightId && h->highlightId == highlight->highlightId);
    });
}

void HighlightProvider::forget(const std::shared_ptr<Highlight> &highlight)
{
    remove(highlight);
    m_createdDuringReload.removeOne(highlight);
    if (highlight->highlightId)
        m_deletedDuringReload.insert(*highlight->highlightId);
}

void HighlightProvider::clearForNewSession()
{
    m_files.clear();
    m_byFile.clear();
    m_pendingCreates.clear();
    m_deleting.clear();
    m_createdDuringReload.clear();
    m_deletedDuringReload.clear();
    m_outbox.clear(); // never sent under the next session
    // A sendUnsent() left over from the old session returns without resetting this flag; if it
    // stayed true, the new session could not send its queue.
    m_sending = false;
    m_retry->stop();
    m_retry->setInterval(kFirstRetry);
    m_loaded = false;
    m_failure.clear();
}

void HighlightProvider::refresh()
{
    fireAndForget(reloadHighlights(), "highlight listing");
}

QCoro::Task<> HighlightProvider::reloadHighlights()
{
    // Taken before the first co_await, since the provider may be destroyed during the wait: the
    // local pointer keeps the service alive, and self tells whether members may still be read.
    QPointer<HighlightProvider> self(this);
    const auto service = m_service;
    const quint64 generation = m_session ? m_session->current() : 0;
    // When reloads 1 and 2 overlap, m_reloadSerial is 2 by the time the answer to 1 arrives, so
    // that answer is dropped, even if it is a failure.
    const quint64 serial = ++m_reloadSerial;
    m_createdDuringReload.clear();
    m_deletedDuringReload.clear();
    showKept();
    const Listing<std::shared_ptr<Highlight>> listing = co_await service->listHighlights();
    if (!self || !isCurrent(generation) || serial != m_reloadSerial)
        co_return;
    // Set after a failure too: loaded means that a listing was answered or kept records are shown,
    // not that the last listing succeeded.
    m_loaded = true;
    if (!listing.ok()) {
        m_failure = listing.failure;
        if (!m_outbox.isEmpty())
            retryLater();
        emit changed();
        emit reloadFailed(listing.failure);
        co_return;
    }
    m_failure.clear();
    m_files.clear();
    m_byFile.clear();
    // The listing may have been read before a deletion was confirmed, so those ids are skipped.
    // Creations confirmed meanwhile are added afterwards, and insert() replaces a listed copy with
    // the same id instead of doubling it.
    for (const auto &highlight : listing.items) {
        if (!highlight->highlightId || !m_deletedDuringReload.contains(*highlight->highlightId))
            insert(highlight);
    }
    for (const auto &highlight : std::as_const(m_createdDuringReload))
        insert(highlight);
    m_createdDuringReload.clear();
    m_deletedDuringReload.clear();
    showUnsent();
    m_retry->stop(); // the waiting changes go now; the wait grows until they are taken
    emit changed();
    if (!self)
        co_return;
    QCoro::Task<> sending = sendUnsent();
    co_await std::move(sending);
}

QCoro::Task<> HighlightProvider::sendUnsent()
{
    // Only one run sends at a time, or changes could go out twice. Those queued during a run are
    // still sent by it, as the loop tests the queue again after each answer.
    if (m_sending || m_outbox.isEmpty())
        co_return;
    QPointer<HighlightProvider> self(this);
    const auto service = m_service;
    const quint64 generation = m_session ? m_session->current() : 0;
    m_sending = true;
    while (!m_outbox.isEmpty()) {
        // A copy, because enqueue() may append during the wait and move the list's storage. As it
        // adds only at the end, the first entry is still this change when removeFirst() runs.
        const UnsentHighlightChange next = m_outbox.first();
        WriteOutcome outcome = WriteOutcome::Unanswered;
        if (next.kind == UnsentHighlightChange::Create) {
            QCoro::Task<WriteOutcome> sent = service->createHighlight(next.highlight);
            outcome = co_await std::move(sent);
        } else {
            QCoro::Task<WriteOutcome> sent = service->deleteHighlight(next.highlight);
            outcome = co_await std::move(sent);
        }
        if (!self || !isCurrent(generation))
            co_return; // the next session starts with none
        // The change stays first in the queue, so nothing made later can overtake it.
        if (outcome == WriteOutcome::Unanswered) {
            m_sending = false;
            retryLater();
            co_return;
        }
        m_outbox.removeFirst();
        if (outcome == WriteOutcome::Refused && next.kind == UnsentHighlightChange::Create) {
            qCWarning(lcBookService) << "A highlight made offline was refused by the library and is dropped:"
                                     << next.highlight->fileName;
            forget(next.highlight);
        }
        emit changed();
    }
    m_sending = false;
    m_retry->setInterval(kFirstRetry);
}

QCoro::Task<std::shared_ptr<Highlight>> HighlightProvider::createHighlight(std::shared_ptr<Highlight> highlight)
{
    if (const auto stored = storedAt(highlight->fileName, highlight->position))
        co_return stored; // one highlight per position
    const QString key = positionKey(highlight->fileName, highlight->position);
    std::shared_ptr<PendingCreate> pending = m_pendingCreates.value(key);
    if (!pending) {
        pending = std::make_shared<PendingCreate>();
        m_pendingCreates.insert(key, pending); // before the request starts: its answer finds it
        const quint64 generation = m_session ? m_session->current() : 0;
        // store() also starts at once, and when changes are waiting it finishes without suspending
        // and removes its own map entry. Inserting the entry after this call would leave a
        // finished create in the map.
        pending->stored.emplace(store(std::move(highlight), pending, generation));
    }
    const SharedTask<std::shared_ptr<Highlight>> stored = *pending->stored;
    QCoro::Task<std::shared_ptr<Highlight>> result = stored.result(); // named: GCC 12 and temporaries
    co_return co_await std::move(result);
}

QCoro::Task<std::shared_ptr<Highlight>> HighlightProvider::store(std::shared_ptr<Highlight> highlight,
                                                                 std::shared_ptr<PendingCreate> pending,
                                                                 quint64 generation)
{
    QPointer<HighlightProvider> self(this);
    const auto service = m_service;
    const QString key = positionKey(highlight->fileName, highlight->position);
    if (!highlight->highlightId)
        highlight->highlightId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    WriteOutcome outcome = WriteOutcome::Unanswered;
    // With changes already waiting no request is made: outcome stays Unanswered, and the branch
    // below queues the create as if its answer had been lost.
    if (m_outbox.isEmpty()) {
        QCoro::Task<WriteOutcome> sent = service->createHighlight(highlight);
        outcome = co_await std::move(sent);
        if (!self || !isCurrent(generation))
            co_return std::shared_ptr<Highlight>();
    } // else it waits behind the changes not sent yet, in order
    if (m_pendingCreates.value(key) == pending)
        m_pendingCreates.remove(key);
    if (outcome == WriteOutcome::Refused)
        co_return std::shared_ptr<Highlight>();
    if (outcome == WriteOutcome::Unanswered) {
        enqueue(UnsentHighlightChange::Create, highlight); // sent again, stored once by its id
        if (pending->removeWhenStored) {
            // The unanswered create may have reached the library all the same, so a delete is
            // queued behind it rather than dropping both.
            enqueue(UnsentHighlightChange::Delete, highlight);
            emit changed();
            co_return std::shared_ptr<Highlight>();
        }
        insert(highlight);
        retryLater();
        emit changed();
        co_return highlight;
    }
    if (pending->removeWhenStored) {
        // Removed while it was being stored: it goes at once, and is only shown if refused.
        m_deleting.insert(highlight.get());
        QCoro::Task<WriteOutcome> deleting = service->deleteHighlight(highlight);
        const WriteOutcome deleted = co_await std::move(deleting);
        if (!self || !isCurrent(generation))
            co_return std::shared_ptr<Highlight>();
        m_deleting.remove(highlight.get());
        if (deleted == WriteOutcome::Unanswered) {
            enqueue(UnsentHighlightChange::Delete, highlight);
            retryLater();
            emit changed();
        }
        // Only a refused delete goes on from here: the highlight was stored and not deleted, so it
        // is shown and returned like any other create.
        if (deleted != WriteOutcome::Refused)
            co_return std::shared_ptr<Highlight>();
    }
    insert(highlight);
    m_createdDuringReload.append(highlight);
    emit changed();
    co_return highlight;
}

QCoro::Task<> HighlightProvider::deleteHighlight(QString fileName, QString position)
{
    QPointer<HighlightProvider> self(this);
    const auto service = m_service;
    const quint64 generation = m_session ? m_session->current() : 0;
    const std::shared_ptr<Highlight> target = storedAt(fileName, position);
    if (!target) {
        // The create has no answer yet, so only the flag is set, and store() acts on it once the
        // answer is there. This task finishes before that deletion.
        if (const auto pending = m_pendingCreates.value(positionKey(fileName, position)))
            pending->removeWhenStored = true;
        co_return;
    }
    if (m_deleting.contains(target.get()))
        co_return; // already on its way
    WriteOutcome outcome = WriteOutcome::Unanswered;
    if (m_outbox.isEmpty()) {
        m_deleting.insert(target.get());
        QCoro::Task<WriteOutcome> sent = service->deleteHighlight(target);
        outcome = co_await std::move(sent);
        if (!self || !isCurrent(generation))
            co_return;
        m_deleting.remove(target.get());
    } // else it waits behind the changes not sent yet, in order
    if (outcome == WriteOutcome::Refused)
        co_return;
    // Reached by a lost answer and by a skipped request alike. If the highlight's own create is
    // still queued, the delete lands behind it, so the library gets the two in order.
    if (outcome == WriteOutcome::Unanswered) {
        enqueue(UnsentHighlightChange::Delete, target);
        retryLater();
    }
    forget(target);
    emit changed();
}
