#pragma once

#include "core/shared_task.h"
#include "models/highlight.h"
#include "service/offline/library_snapshot.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

class HighlightListModel;
class LibraryService;
class QTimer;
class SessionGeneration;

// The user's highlights grouped by file name (files in order of first appearance), each
// file's highlights newest first by createdAt. A highlight is one record by its id (two
// with the same instant both stay), and one place in its file by its position: a second
// create for a position that is stored, or whose create is on its way, sends nothing. A
// remove of a highlight whose create is on its way deletes it as soon as it is stored.
// Changes once the library API confirmed them, then emits changed() once; a change the
// API could not be asked about (no network, or its answer was lost) shows at once and
// waits, kept with the snapshot, to be sent in the order it was made: after the next
// listing that arrives (the offline line's Retry, a timer with back-off). Each highlight
// carries its id from its creation, so a create sent again stores it once, and a delete
// of a highlight that is gone counts as done. A change the server refuses is dropped (a
// create refused later disappears). Construction starts the first load.
//
// It holds one user's data: when the session moves on it empties at once and answers to
// earlier requests are dropped. A failed listing keeps the last good contents and says
// why; of overlapping reloads only the latest counts, and creations and deletions
// confirmed while it was read are not undone by it.
class HighlightProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    Q_PROPERTY(HighlightListModel *model READ model CONSTANT)

public:
    // Without a session generation the provider never clears itself (tests of one class).
    // With a snapshot, the highlights last kept on this computer show until a listing
    // arrives (or in its place when none can), and what is shown is kept there.
    explicit HighlightProvider(std::shared_ptr<LibraryService> service,
                               std::shared_ptr<SessionGeneration> session = {},
                               std::shared_ptr<LibrarySnapshot> snapshot = {}, QObject *parent = nullptr);
    ~HighlightProvider() override;

    bool isLoaded() const { return m_loaded; }
    // Creations and deletions the server has not confirmed yet.
    int unsentChanges() const { return int(m_outbox.size()); }
    QString failure() const { return m_failure; }
    // That file's highlights, newest first; empty when it has none.
    QList<std::shared_ptr<Highlight>> getHighlights(const QString &fileName) const;
    // File by file, each file's newest first.
    QList<std::shared_ptr<Highlight>> highlights() const;
    // Every highlight of the library.
    HighlightListModel *model() const { return m_model; }

    // Lists the highlights, then sends the changes still waiting (finished when they were
    // answered, or one found no answer).
    QCoro::Task<> reloadHighlights();
    // reloadHighlights() without waiting (after a login).
    Q_INVOKABLE void refresh();
    // The stored highlight (with its id) once the API confirmed it; the one already stored
    // at that position; or nullptr (refused, removed meanwhile, or the session changed).
    QCoro::Task<std::shared_ptr<Highlight>> createHighlight(std::shared_ptr<Highlight> highlight);
    // Deletes the newest highlight of the file at exactly this position, if any (at once
    // when it cannot be asked now; it is sent later).
    QCoro::Task<> deleteHighlight(QString fileName, QString position);

signals:
    void changed();
    // A reload failed; what is shown stays as it was.
    void reloadFailed(const QString &message);

private:
    // What the snapshot holds for this user, while nothing else was loaded in this session.
    void showKept();
    void keep();
    // What is still to be sent shows as it will be once sent.
    void showUnsent();
    // Sends the waiting changes in order until one finds no answer.
    QCoro::Task<> sendUnsent();
    void retryLater();
    void enqueue(UnsentHighlightChange::Kind kind, const std::shared_ptr<Highlight> &highlight);

    struct PendingCreate
    {
        std::optional<SharedTask<std::shared_ptr<Highlight>>> stored;
        bool removeWhenStored = false;
    };

    QList<std::shared_ptr<Highlight>> &fileEntry(const QString &fileName);
    std::shared_ptr<Highlight> storedAt(const QString &fileName, const QString &position) const;
    // Adds in createdAt order (a record with the same id is replaced).
    void insert(const std::shared_ptr<Highlight> &highlight);
    void remove(const std::shared_ptr<Highlight> &highlight); // that record, by its id
    // Once a removal is confirmed or waiting: gone from what is shown, and not brought back
    // by a listing on its way.
    void forget(const std::shared_ptr<Highlight> &highlight);
    // Forgets the last session silently; the session's forgotten() then notifies.
    void clearForNewSession();
    bool isCurrent(quint64 generation) const;
    QCoro::Task<std::shared_ptr<Highlight>> store(std::shared_ptr<Highlight> highlight,
                                                  std::shared_ptr<PendingCreate> pending, quint64 generation);
    static QString positionKey(const QString &fileName, const QString &position);

    std::shared_ptr<LibraryService> m_service;
    std::shared_ptr<SessionGeneration> m_session;
    std::shared_ptr<LibrarySnapshot> m_snapshot;
    QList<QString> m_files;                                    // insertion order
    QHash<QString, QList<std::shared_ptr<Highlight>>> m_byFile; // newest first
    QHash<QString, std::shared_ptr<PendingCreate>> m_pendingCreates; // by positionKey
    QSet<Highlight *> m_deleting;
    // What was confirmed while the latest listing was on its way.
    QList<std::shared_ptr<Highlight>> m_createdDuringReload;
    QSet<QString> m_deletedDuringReload; // highlight ids
    QList<UnsentHighlightChange> m_outbox; // in the order they were made
    bool m_sending = false;
    QTimer *m_retry = nullptr;
    bool m_loaded = false;
    QString m_failure;
    quint64 m_reloadSerial = 0;
    HighlightListModel *m_model = nullptr;
};
