/*
 * Feeds the library tab from the provider's books: one filter model for the grid, a list of
 * recently opened items for the "Continue" row, and the loading, empty and failure states. Search
 * text, order and kind all act through that filter, and changes in the provider or the filter's
 * rows come back out as libraryChanged(), on which the derived properties are read again. Order
 * and kind are held as names and pass through applyView(), which corrects, applies and, when
 * asked, stores them. Reloading is a coroutine that the screen may not outlive, so it works
 * through guarded pointers.
 */
#include "library_screen_state.h"

#include "core/fire_and_forget.h"
#include "core/logging.h"
#include "core/snack_bar.h"
#include "library_filter_model.h"
#include "models/reading_progress.h"
#include "provider/book_list_model.h"
#include "provider/book_provider.h"
#include "provider/root_objects.h"
#include "provider/settings_provider.h"
#include "service/analytics_service.h"
#include "service/book_service.h"
#include "service/cache/s3_cache_manager.h"

LibraryScreenState::LibraryScreenState(QObject *parent)
    : LibraryScreenState(RootObjects::books(), RootObjects::bookService(), RootObjects::settings(), parent)
{
}

namespace {
// A name's place in the list is cast to LibraryFilterModel::Order, so both must keep the same
// sequence: "author" is at 2, which is Order::Author. The first name is also the fallback for
// unknown ones.
const QStringList orders{QStringLiteral("recentlyOpened"), QStringLiteral("title"), QStringLiteral("author")};
// Matched by place to LibraryFilterModel::Kind in the same way: "audiobooks" is at 3,
// Kind::Audiobooks.
const QStringList kinds{QStringLiteral("all"), QStringLiteral("books"), QStringLiteral("documents"),
                        QStringLiteral("audiobooks")};
} // namespace

LibraryScreenState::LibraryScreenState(BookProvider *provider, std::shared_ptr<BookService> files,
                                       SettingsProvider *settings, QObject *parent)
    : QObject(parent), m_provider(provider), m_filter(new LibraryFilterModel(this)), m_files(std::move(files)),
      m_settings(settings)
{
    // Both names are still empty here, so this first call always gets past the check for no change
    // and sets up the filter. Nothing is written back to the settings.
    if (m_settings && m_settings->isLoaded())
        applyView(m_settings->libraryOrder(), m_settings->libraryKind(), false);
    else
        applyView({}, {}, false);
    if (m_files) {
        // isOnThisComputer() is a plain call without a change signal of its own; the growing
        // number gives bindings something to depend on, so that they ask again.
        connect(m_files->cache().get(), &S3CacheManager::objectsChanged, this, [this] {
            ++m_offlineRevision;
            emit offlineChanged();
        });
    }
    m_filter->setSourceModel(provider->model());
    // A proxy model keeps the source's order until it is given a sort column; this call is what
    // brings lessThan() into play.
    m_filter->sort(0);
    connect(provider, &BookProvider::changed, this, &LibraryScreenState::libraryChanged);
    connect(provider, &BookProvider::changed, this, &LibraryScreenState::continueChanged);
    // A search or a change of kind alters the filter's rows without a word from the provider, and
    // isEmpty() counts those rows.
    connect(m_filter, &QAbstractItemModel::rowsInserted, this, &LibraryScreenState::libraryChanged);
    connect(m_filter, &QAbstractItemModel::rowsRemoved, this, &LibraryScreenState::libraryChanged);
    connect(m_filter, &QAbstractItemModel::modelReset, this, &LibraryScreenState::libraryChanged);
    connect(m_filter, &QAbstractItemModel::layoutChanged, this, &LibraryScreenState::libraryChanged);
    fireAndForget(AnalyticsService::sendLibraryScreenView());
}

bool LibraryScreenState::isOnThisComputer(const QVariant &book) const
{
    return m_files && book.canConvert<Book>() && m_files->isOnThisComputer(book.value<Book>());
}

void LibraryScreenState::setSearchQuery(const QString &query)
{
    if (query == m_searchQuery)
        return;
    m_searchQuery = query;
    m_filter->setSearchQuery(query);
    emit searchQueryChanged();
    emit libraryChanged();
}

void LibraryScreenState::setOrder(const QString &order)
{
    applyView(order, m_kind, true);
}

void LibraryScreenState::setKind(const QString &kind)
{
    applyView(m_order, kind, true);
}

void LibraryScreenState::applyView(const QString &order, const QString &kind, bool keep)
{
    const QString newOrder = orders.contains(order) ? order : orders.first();
    const QString newKind = kinds.contains(kind) ? kind : kinds.first();
    // Compared after correction: an unknown order while "recentlyOpened" is set, with the same
    // kind, changes nothing, writes nothing and signals nothing.
    if (newOrder == m_order && newKind == m_kind)
        return;
    m_order = newOrder;
    m_kind = newKind;
    m_filter->setOrder(LibraryFilterModel::Order(orders.indexOf(m_order)));
    m_filter->setKind(LibraryFilterModel::Kind(kinds.indexOf(m_kind)));
    if (keep && m_settings) {
        // A failed write must not stop the signals below, since the filter already has the new
        // choice.
        try {
            m_settings->updateLibraryView(m_order, m_kind);
        } catch (const std::exception &e) {
            qCWarning(lcApp) << "The library's order and kind could not be kept:" << e.what();
        }
    }
    emit viewChanged();
    emit libraryChanged();
}

QVariantList LibraryScreenState::continueItems() const
{
    if (!m_provider)
        return {};
    QList<Book> opened;
    for (const Book &book : m_provider->books()) {
        if (book.bookmark && book.bookmark->createdAt.dateTime().isValid())
            opened.append(book);
    }
    // Books opened at the same time keep the library's order, because the sort is stable.
    std::stable_sort(opened.begin(), opened.end(), [](const Book &a, const Book &b) {
        return a.bookmark->createdAt.dateTime() > b.bookmark->createdAt.dateTime();
    });
    QVariantList items;
    for (const Book &book : opened.mid(0, continueLimit)) {
        // The loop above let in only books with a bookmark, so it is read unchecked. Progress may
        // still be missing: -1 then tells "unknown" from 0, the very beginning.
        items.append(QVariantMap{{QStringLiteral("book"), QVariant::fromValue(book)},
                                 {QStringLiteral("title"), book.title},
                                 {QStringLiteral("author"), book.author},
                                 {QStringLiteral("coverFileKey"), book.coverFileKey.value_or(QString())},
                                 {QStringLiteral("type"), LibraryEnums::memberName(book.type)},
                                 {QStringLiteral("progress"), book.bookmark->progress.value_or(-1.0)},
                                 {QStringLiteral("progressText"),
                                  book.bookmark->progress ? ReadingProgress::describe(*book.bookmark->progress, book.type)
                                                          : QString()},
                                 {QStringLiteral("finished"),
                                  book.bookmark->progress && ReadingProgress::isFinished(*book.bookmark->progress)}});
    }
    return items;
}

QAbstractItemModel *LibraryScreenState::filteredBooks() const
{
    return m_filter;
}

bool LibraryScreenState::isLoaded() const
{
    return m_provider && m_provider->isLoaded();
}

QString LibraryScreenState::failure() const
{
    return m_provider && m_provider->books().isEmpty() ? m_provider->failure() : QString();
}

bool LibraryScreenState::isEmpty() const
{
    // Counts the rows after filtering, so a search without a match is empty too, even in a full
    // library.
    return m_filter->rowCount() == 0;
}

void LibraryScreenState::refresh()
{
    if (m_refreshing)
        return;
    fireAndForget(reload(), "library refresh");
}

QCoro::Task<> LibraryScreenState::reload()
{
    QPointer<LibraryScreenState> self(this);
    QPointer<BookProvider> provider = m_provider;
    if (!provider)
        co_return;
    // QCoro runs a task at once up to its first wait, so the flag is already up when refresh()
    // returns and a second call finds it.
    m_refreshing = true;
    emit refreshingChanged();
    co_await provider->reloadBooks();
    // The screen may have been closed during the wait; no member may be touched before this check.
    if (!self || !provider)
        co_return;
    m_refreshing = false;
    emit refreshingChanged();
    // The reader asked: with books shown, the message bar says why it failed. A listing
    // the screen did not ask for (the first one, offline) is told by the frame's offline line.
    if (!provider->failure().isEmpty() && !provider->books().isEmpty())
        SnackBar::instance().show(provider->failure(), SnackBar::defaultDurationMs, [self] {
            // The message bar is shared by the app and can still offer "Retry" after the screen
            // has gone.
            if (self)
                self->refresh();
        }, QStringLiteral("Retry"));
}
