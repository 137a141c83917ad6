/*
 * Answers what the detail page shows about one book and runs its two slow jobs, keeping a download
 * and deleting the book. Each job is a coroutine started by a plain method that refuses to start
 * it twice: m_keeping and m_deleting are the flags, raised before the wait and lowered after it.
 * The coroutines take the book by value and watch the page through a QPointer, because the page
 * may show another book or be destroyed while they wait. The kept and downloaded answers are not
 * stored but asked of m_files, with keptChanged telling the view to ask again.
 */
#include "detail_page_state.h"

#include "models/library_enums.h"

#include "core/fire_and_forget.h"
#include "provider/root_objects.h"
#include "screens/routes/screen_routes.h"
#include "core/snack_bar.h"
#include "provider/book_provider.h"
#include "service/analytics_service.h"
#include "service/book_service.h"
#include "service/cache/s3_cache_manager.h"
#include "core/logging.h"

DetailPageState::DetailPageState(QObject *parent)
    : DetailPageState(RootObjects::books(), RootObjects::bookService(), parent)
{
}

DetailPageState::DetailPageState(BookProvider *provider, std::shared_ptr<BookService> files, QObject *parent)
    : QObject(parent), m_provider(provider), m_files(std::move(files))
{
    // The file service is optional. When there is one, any change in its cache makes the view read
    // the kept and downloaded answers again.
    if (m_files)
        connect(m_files->cache().get(), &S3CacheManager::objectsChanged, this, &DetailPageState::keptChanged);
    fireAndForget(AnalyticsService::sendDetailScreenView());
}

bool DetailPageState::isOnThisComputer() const
{
    // Without a file service or a book file key the answer is false, and the service is not asked.
    return m_files && !m_book.bookFileKey.isEmpty() && m_files->isOnThisComputer(m_book);
}

bool DetailPageState::isKept() const
{
    return m_files && !m_book.bookFileKey.isEmpty() && m_files->isKeptOnThisComputer(m_book);
}

void DetailPageState::keepOnThisComputer()
{
    if (m_keeping || !m_files)
        return;
    fireAndForget(keep(m_book), "keeping an item on this computer");
}

QCoro::Task<> DetailPageState::keep(Book book)
{
    QPointer<DetailPageState> self(this);
    // This copy of the shared pointer keeps the service alive until the download ends, even if the
    // page and its own m_files are gone by then.
    const auto files = m_files;
    m_keeping = true;
    emit keptChanged();
    bool kept = true;
    try {
        QCoro::Task<> keeping = files->keepOnThisComputer(book);
        co_await std::move(keeping);
    } catch (const std::exception &e) {
        qCWarning(lcBookService) << "Could not keep" << book.fileName << "on this computer:" << e.what();
        kept = false;
    }
    // No member may be touched before this check, since the page can be destroyed during the wait.
    // In that case the result is not announced either.
    if (!self)
        co_return;
    m_keeping = false;
    emit keptChanged();
    SnackBar::instance().show(kept ? book.title + QStringLiteral(" is kept on this computer.")
                                   : QStringLiteral("This item could not be downloaded. Please check your connection "
                                                    "and try again."));
}

void DetailPageState::removeDownload()
{
    // Does nothing while keep() is running, so a download is not removed halfway through being
    // made.
    if (m_files && !m_keeping)
        m_files->removeDownload(m_book);
}

void DetailPageState::setBook(const Book &book)
{
    m_book = book;
    emit bookChanged();
    // The kept and downloaded answers depend on the book, so they must be announced along with it.
    emit keptChanged();
}

QString DetailPageState::itemType() const
{
    return LibraryEnums::memberName(m_book.type);
}

QString DetailPageState::openLabel() const
{
    return m_book.isAudio() ? QStringLiteral("Listen Now") : QStringLiteral("Read Now");
}

QString DetailPageState::deleteQuestion() const
{
    return QStringLiteral("Are you sure you want to delete ") + m_book.title + QStringLiteral("?");
}

QUrl DetailPageState::openScreen() const
{
    return ScreenRoutes::itemScreen(m_book);
}

QVariantMap DetailPageState::openScreenProperties() const
{
    return ScreenRoutes::itemScreenProperties(m_book, QVariant());
}

void DetailPageState::deleteBook()
{
    if (m_deleting)
        return;
    fireAndForget(doDelete(m_book), "book deletion");
}

QCoro::Task<> DetailPageState::doDelete(Book book)
{
    QPointer<DetailPageState> self(this);
    QPointer<BookProvider> provider = m_provider;
    // Without a provider the method leaves before m_deleting is raised, so the page does not stay
    // in its deleting state.
    if (!provider)
        co_return;
    m_deleting = true;
    emit deletingChanged();
    const bool removed = co_await provider->deleteBook(book);
    if (!self)
        co_return;
    // The flag is lowered before deleted or deleteFailed goes out, so a handler of either signal
    // already sees isDeleting() as false.
    m_deleting = false;
    emit deletingChanged();
    if (!removed) {
        emit deleteFailed();
        co_return;
    }
    SnackBar::instance().show(book.title + QStringLiteral(" has been deleted!"));
    emit self->deleted();
}
