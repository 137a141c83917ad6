#include "book_provider.h"

#include "app/korvel_app.h"
#include "book_list_model.h"
#include "core/fire_and_forget.h"
#include "service/library_service.h"

#include <QJSEngine>
#include <QPointer>

BookProvider::BookProvider(std::shared_ptr<LibraryService> service, QObject *parent)
    : QObject(parent), m_service(std::move(service)), m_model(new BookListModel(this, this))
{
    fireAndForget(reloadBooks(), "first book listing");
}

BookProvider::~BookProvider() = default;

BookProvider *BookProvider::create(QQmlEngine *, QJSEngine *)
{
    BookProvider *provider = KorvelApp::instance().bookProvider();
    QJSEngine::setObjectOwnership(provider, QJSEngine::CppOwnership);
    return provider;
}

std::optional<Book> BookProvider::getBook(const QString &fileName) const
{
    const auto it = m_indexOf.constFind(fileName);
    if (it == m_indexOf.cend())
        return std::nullopt;
    return m_books.at(*it);
}

void BookProvider::replaceAll(const QList<Book> &books)
{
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

void BookProvider::refresh()
{
    fireAndForget(reloadBooks(), "book listing");
}

QCoro::Task<> BookProvider::reloadBooks()
{
    QPointer<BookProvider> self(this);
    const auto service = m_service;
    const QList<Book> books = co_await service->listBooks();
    if (!self)
        co_return;
    replaceAll(books);
    m_loaded = true;
    emit changed();
}

QCoro::Task<> BookProvider::updateBookmark(QString fileName, BookmarkType type, QString position)
{
    QPointer<BookProvider> self(this);
    const auto service = m_service;
    const std::optional<Bookmark> bookmark = co_await service->updateBookmark(fileName, type, position);
    if (!self || !bookmark)
        co_return;
    const auto it = m_indexOf.constFind(fileName);
    if (it == m_indexOf.cend())
        co_return;
    m_books[*it].bookmark = bookmark;
    emit changed();
}

QCoro::Task<bool> BookProvider::deleteBook(Book book)
{
    QPointer<BookProvider> self(this);
    const auto service = m_service;
    const QString fileName = book.fileName;
    const bool deleted = co_await service->deleteBook(std::move(book));
    if (!self || !deleted)
        co_return deleted;
    const auto it = m_indexOf.constFind(fileName);
    if (it != m_indexOf.cend()) {
        QList<Book> remaining = m_books;
        remaining.removeAt(*it);
        replaceAll(remaining);
        emit changed();
    }
    co_return deleted;
}

QCoro::Task<bool> BookProvider::uploadBook(QString fileName, QString filePath, UploadProgress progress)
{
    QPointer<BookProvider> self(this);
    const auto service = m_service;
    const std::optional<Book> book = co_await service->uploadBook(fileName, filePath, std::move(progress));
    if (!book)
        co_return false;
    if (self) {
        QList<Book> books = m_books;
        const auto it = m_indexOf.constFind(book->fileName);
        if (it != m_indexOf.cend())
            books[*it] = *book;
        else
            books.append(*book);
        replaceAll(books);
        emit changed();
    }
    co_return true;
}
