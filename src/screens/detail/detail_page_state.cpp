#include "detail_page_state.h"

#include "core/fire_and_forget.h"
#include "provider/root_objects.h"
#include "screens/routes/screen_routes.h"
#include "core/snack_bar.h"
#include "provider/book_provider.h"
#include "service/analytics_service.h"

DetailPageState::DetailPageState(QObject *parent) : DetailPageState(RootObjects::books(), parent) {}

DetailPageState::DetailPageState(BookProvider *provider, QObject *parent) : QObject(parent), m_provider(provider)
{
    fireAndForget(AnalyticsService::sendDetailScreenView());
}

void DetailPageState::setBook(const Book &book)
{
    m_book = book;
    emit bookChanged();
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
    if (!provider)
        co_return;
    m_deleting = true;
    emit deletingChanged();
    const bool removed = co_await provider->deleteBook(book);
    if (!self)
        co_return;
    m_deleting = false;
    emit deletingChanged();
    if (!removed) {
        emit deleteFailed();
        co_return;
    }
    SnackBar::instance().show(book.title + QStringLiteral(" has been deleted!"));
    emit self->deleted();
}
