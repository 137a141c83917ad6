#pragma once

#include "models/highlight.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <map>
#include <memory>

class HighlightListModel;
class LibraryService;
class QQmlEngine;
class QJSEngine;

// The user's highlights grouped by file name (files in order of first appearance), each
// file's highlights in a set ordered by createdAt, newest first. The instant is the set's
// only identity: of two highlights with the same instant only the first stays. Changes
// only after the library API confirmed them, then emits changed() once. Construction
// starts the first load.
class HighlightProvider : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY changed)
    Q_PROPERTY(HighlightListModel *model READ model CONSTANT)

public:
    explicit HighlightProvider(std::shared_ptr<LibraryService> service, QObject *parent = nullptr);
    ~HighlightProvider() override;

    static HighlightProvider *create(QQmlEngine *, QJSEngine *);

    bool isLoaded() const { return m_loaded; }
    // That file's highlights, newest first; empty when it has none.
    QList<std::shared_ptr<Highlight>> getHighlights(const QString &fileName) const;
    // File by file, each file's newest first.
    QList<std::shared_ptr<Highlight>> highlights() const;
    // Every highlight of the library.
    HighlightListModel *model() const { return m_model; }

    QCoro::Task<> reloadHighlights();
    // reloadHighlights() without waiting (after a login).
    Q_INVOKABLE void refresh();
    // The stored highlight (with its id) once the API confirmed it, or nullptr.
    QCoro::Task<std::shared_ptr<Highlight>> createHighlight(std::shared_ptr<Highlight> highlight);
    // Deletes the newest highlight of the file at exactly this position, if any.
    QCoro::Task<> deleteHighlight(QString fileName, QString position);

signals:
    void changed();

private:
    using HighlightSet = std::map<qint64, std::shared_ptr<Highlight>, std::greater<qint64>>; // by createdAt µs
    struct FileHighlights
    {
        QString fileName;
        HighlightSet set;
    };

    FileHighlights &fileEntry(const QString &fileName);

    std::shared_ptr<LibraryService> m_service;
    QList<FileHighlights> m_files;       // insertion order
    QHash<QString, qsizetype> m_indexOf; // fileName -> position in m_files
    bool m_loaded = false;
    HighlightListModel *m_model = nullptr;
};
