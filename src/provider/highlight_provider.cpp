#include "highlight_provider.h"

#include "core/fire_and_forget.h"
#include "core/logging.h"
#include "core/session_generation.h"
#include "highlight_list_model.h"
#include "service/library_service.h"
#include "service/offline/library_snapshot.h"

#include <QPointer>
#include <algorithm>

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
    fireAndForget(reloadHighlights(), "first highlight listing");
}

void HighlightProvider::showKept()
{
    if (!m_snapshot || m_loaded)
        return;
    const QList<std::shared_ptr<Highlight>> kept = m_snapshot->highlights();
    if (kept.isEmpty())
        return;
    for (const auto &highlight : kept)
        insert(highlight);
    m_loaded = true;
    emit changed();
}

void HighlightProvider::keep()
{
    if (m_snapshot && m_loaded)
        m_snapshot->keepHighlights(highlights(), QDateTime());
}

HighlightProvider::~HighlightProvider() = default;

bool HighlightProvider::isCurrent(quint64 generation) const
{
    return !m_session || m_session->isCurrent(generation);
}

QString HighlightProvider::positionKey(const QString &fileName, const QString &position)
{
    return fileName + QChar(0) + position;
}

QList<std::shared_ptr<Highlight>> &HighlightProvider::fileEntry(const QString &fileName)
{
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
    if (highlight->highlightId) {
        const auto same = std::find_if(list.begin(), list.end(),
                                       [&](const auto &h) { return h->highlightId == highlight->highlightId; });
        if (same != list.end())
            list.erase(same);
    }
    // Newest first; among equal instants, in the order they came.
    const auto at = std::upper_bound(list.begin(), list.end(), highlight, [](const auto &a, const auto &b) {
        return a->createdAt > b->createdAt;
    });
    list.insert(at, highlight);
}

void HighlightProvider::remove(const std::shared_ptr<Highlight> &highlight)
{
    const auto it = m_byFile.find(highlight->fileName);
    if (it != m_byFile.end())
        it->removeOne(highlight);
}

void HighlightProvider::clearForNewSession()
{
    m_files.clear();
    m_byFile.clear();
    m_pendingCreates.clear();
    m_deleting.clear();
    m_createdDuringReload.clear();
    m_deletedDuringReload.clear();
    m_loaded = false;
    m_failure.clear();
}

void HighlightProvider::refresh()
{
    fireAndForget(reloadHighlights(), "highlight listing");
}

QCoro::Task<> HighlightProvider::reloadHighlights()
{
    QPointer<HighlightProvider> self(this);
    const auto service = m_service;
    const quint64 generation = m_session ? m_session->current() : 0;
    const quint64 serial = ++m_reloadSerial;
    m_createdDuringReload.clear();
    m_deletedDuringReload.clear();
    showKept();
    const Listing<std::shared_ptr<Highlight>> listing = co_await service->listHighlights();
    if (!self || !isCurrent(generation) || serial != m_reloadSerial)
        co_return;
    m_loaded = true;
    if (!listing.ok()) {
        m_failure = listing.failure;
        emit changed();
        emit reloadFailed(listing.failure);
        co_return;
    }
    m_failure.clear();
    m_files.clear();
    m_byFile.clear();
    for (const auto &highlight : listing.items) {
        if (!highlight->highlightId || !m_deletedDuringReload.contains(*highlight->highlightId))
            insert(highlight);
    }
    for (const auto &highlight : std::as_const(m_createdDuringReload))
        insert(highlight);
    m_createdDuringReload.clear();
    m_deletedDuringReload.clear();
    emit changed();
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
    std::shared_ptr<Highlight> stored = co_await service->createHighlight(std::move(highlight));
    if (!self || !isCurrent(generation))
        co_return std::shared_ptr<Highlight>();
    if (m_pendingCreates.value(key) == pending)
        m_pendingCreates.remove(key);
    if (!stored)
        co_return std::shared_ptr<Highlight>();
    if (pending->removeWhenStored) {
        // Removed while it was being stored: it goes at once, and is only shown if that fails.
        m_deleting.insert(stored.get());
        const bool deleted = co_await service->deleteHighlight(stored);
        if (!self || !isCurrent(generation))
            co_return std::shared_ptr<Highlight>();
        m_deleting.remove(stored.get());
        if (deleted)
            co_return std::shared_ptr<Highlight>();
    }
    insert(stored);
    m_createdDuringReload.append(stored);
    emit changed();
    co_return stored;
}

QCoro::Task<> HighlightProvider::deleteHighlight(QString fileName, QString position)
{
    QPointer<HighlightProvider> self(this);
    const auto service = m_service;
    const quint64 generation = m_session ? m_session->current() : 0;
    const std::shared_ptr<Highlight> target = storedAt(fileName, position);
    if (!target) {
        if (const auto pending = m_pendingCreates.value(positionKey(fileName, position)))
            pending->removeWhenStored = true;
        co_return;
    }
    if (m_deleting.contains(target.get()))
        co_return; // already on its way
    m_deleting.insert(target.get());
    const bool deleted = co_await service->deleteHighlight(target);
    if (!self || !isCurrent(generation))
        co_return;
    m_deleting.remove(target.get());
    if (!deleted)
        co_return;
    remove(target);
    m_createdDuringReload.removeOne(target);
    if (target->highlightId)
        m_deletedDuringReload.insert(*target->highlightId);
    emit changed();
}
