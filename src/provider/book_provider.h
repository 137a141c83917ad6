#pragma once

#include "models/book.h"
#include "service/library_service.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

class BookListModel;
class LibraryService;
class QQmlEngine;
class QJSEngine;

// The user's library as every screen sees it: books by file name, in the order of the
// last listing. Changes only after the library API confirmed them, then emits changed()
// once. Construction starts the first load.
class BookProvider : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY changed)
    Q_PROPERTY(BookListModel *model READ model CONSTANT)

public:
    explicit BookProvider(std::shared_ptr<LibraryService> service, QObject *parent = nullptr);
    ~BookProvider() override;

    static BookProvider *create(QQmlEngine *, QJSEngine *);

    // False until the first reload has finished (even with a failed, empty listing).
    bool isLoaded() const { return m_loaded; }
    QList<Book> books() const { return m_books; }
    std::optional<Book> getBook(const QString &fileName) const;
    BookListModel *model() const { return m_model; }

    // Replaces the whole library with the listing; a failed listing empties it.
    QCoro::Task<> reloadBooks();
    // reloadBooks() without waiting (pull-to-refresh, after a login).
    Q_INVOKABLE void refresh();
    // Sets the book's bookmark once the API stored it; its place stays until the next reload.
    QCoro::Task<> updateBookmark(QString fileName, BookmarkType type, QString position);
    // Removes the book once the API deleted it; returns the service's answer.
    QCoro::Task<bool> deleteBook(Book book);
    // Uploads the file and stores the new Book under its file name (at the end, or in
    // place of the item of the same name); false when the upload failed.
    QCoro::Task<bool> uploadBook(QString fileName, QString filePath, UploadProgress progress = {});

signals:
    void changed();

private:
    void replaceAll(const QList<Book> &books);

    std::shared_ptr<LibraryService> m_service;
    QList<Book> m_books;                 // insertion order
    QHash<QString, qsizetype> m_indexOf; // fileName -> position in m_books
    bool m_loaded = false;
    BookListModel *m_model = nullptr;
};
