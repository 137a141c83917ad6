#include "highlight_provider.h"

#include "app/korvel_app.h"
#include "core/fire_and_forget.h"
#include "highlight_list_model.h"
#include "service/library_service.h"

#include <QJSEngine>
#include <QPointer>

HighlightProvider::HighlightProvider(std::shared_ptr<LibraryService> service, QObject *parent)
    : QObject(parent), m_service(std::move(service)), m_model(new HighlightListModel(this, QString(), this))
{
    fireAndForget(reloadHighlights(), "first highlight listing");
}

HighlightProvider::~HighlightProvider() = default;

HighlightProvider *HighlightProvider::create(QQmlEngine *, QJSEngine *)
{
    HighlightProvider *provider = KorvelApp::instance().highlightProvider();
    QJSEngine::setObjectOwnership(provider, QJSEngine::CppOwnership);
    return provider;
}

HighlightProvider::FileHighlights &HighlightProvider::fileEntry(const QString &fileName)
{
    const auto it = m_indexOf.constFind(fileName);
    if (it != m_indexOf.cend())
        return m_files[*it];
    m_indexOf.insert(fileName, m_files.size());
    m_files.append(FileHighlights{fileName, {}});
    return m_files.last();
}

QList<std::shared_ptr<Highlight>> HighlightProvider::getHighlights(const QString &fileName) const
{
    QList<std::shared_ptr<Highlight>> result;
    const auto it = m_indexOf.constFind(fileName);
    if (it == m_indexOf.cend())
        return result;
    for (const auto &[instant, highlight] : m_files.at(*it).set)
        result.append(highlight);
    return result;
}

QList<std::shared_ptr<Highlight>> HighlightProvider::highlights() const
{
    QList<std::shared_ptr<Highlight>> result;
    for (const FileHighlights &file : m_files) {
        for (const auto &[instant, highlight] : file.set)
            result.append(highlight);
    }
    return result;
}

void HighlightProvider::refresh()
{
    fireAndForget(reloadHighlights(), "highlight listing");
}

QCoro::Task<> HighlightProvider::reloadHighlights()
{
    QPointer<HighlightProvider> self(this);
    const auto service = m_service;
    const QList<std::shared_ptr<Highlight>> listing = co_await service->listHighlights();
    if (!self)
        co_return;
    m_files.clear();
    m_indexOf.clear();
    for (const auto &highlight : listing)
        fileEntry(highlight->fileName).set.emplace(highlight->createdAt.toEpochMicros(), highlight);
    m_loaded = true;
    emit changed();
}

QCoro::Task<std::shared_ptr<Highlight>> HighlightProvider::createHighlight(std::shared_ptr<Highlight> highlight)
{
    QPointer<HighlightProvider> self(this);
    const auto service = m_service;
    std::shared_ptr<Highlight> stored = co_await service->createHighlight(std::move(highlight));
    if (!self || !stored)
        co_return stored;
    fileEntry(stored->fileName).set.emplace(stored->createdAt.toEpochMicros(), stored);
    emit changed();
    co_return stored;
}

QCoro::Task<> HighlightProvider::deleteHighlight(QString fileName, QString position)
{
    QPointer<HighlightProvider> self(this);
    const auto service = m_service;
    std::shared_ptr<Highlight> target;
    for (const auto &highlight : getHighlights(fileName)) {
        if (highlight->position == position) {
            target = highlight;
            break;
        }
    }
    if (!target)
        co_return;
    const bool deleted = co_await service->deleteHighlight(target);
    if (!self || !deleted)
        co_return;
    const auto it = m_indexOf.constFind(fileName);
    if (it == m_indexOf.cend())
        co_return;
    m_files[*it].set.erase(target->createdAt.toEpochMicros());
    emit changed();
}
