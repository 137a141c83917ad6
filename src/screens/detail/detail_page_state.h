#pragma once

#include "models/book.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <memory>

class BookProvider;
class BookService;

// One item's detail page: its texts, which screen opens it, and its deletion after the
// "Warning" dialog. A deletion that fails keeps the dialog and the page; one that
// succeeds after the page is gone changes nothing on screen.
class DetailPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Book book READ book WRITE setBook NOTIFY bookChanged)
    Q_PROPERTY(QString title READ title NOTIFY bookChanged)
    Q_PROPERTY(QString author READ author NOTIFY bookChanged)
    Q_PROPERTY(QString itemType READ itemType NOTIFY bookChanged) // "EPUB", "PDF", "MP3", "MP4"
    Q_PROPERTY(QString publisher READ publisher NOTIFY bookChanged)
    Q_PROPERTY(QString coverFileKey READ coverFileKey NOTIFY bookChanged)
    Q_PROPERTY(QString openLabel READ openLabel NOTIFY bookChanged)
    Q_PROPERTY(QString deleteQuestion READ deleteQuestion NOTIFY bookChanged)
    Q_PROPERTY(QUrl openScreen READ openScreen NOTIFY bookChanged)
    Q_PROPERTY(QVariantMap openScreenProperties READ openScreenProperties NOTIFY bookChanged)
    Q_PROPERTY(bool deleting READ isDeleting NOTIFY deletingChanged)
    // The item opens without a network; kept: on the reader's word (never cleaned up).
    Q_PROPERTY(bool onThisComputer READ isOnThisComputer NOTIFY keptChanged)
    Q_PROPERTY(bool kept READ isKept NOTIFY keptChanged)
    Q_PROPERTY(bool keeping READ isKeeping NOTIFY keptChanged)

public:
    // Over the app's BookProvider; sends the "detail" screen view.
    explicit DetailPageState(QObject *parent = nullptr);
    explicit DetailPageState(BookProvider *provider, std::shared_ptr<BookService> files = {},
                             QObject *parent = nullptr);

    Book book() const { return m_book; }
    void setBook(const Book &book);
    QString title() const { return m_book.title; }
    QString author() const { return m_book.author; }
    QString itemType() const;
    QString publisher() const { return m_book.publisher.value_or(QString()); } // empty line when none
    QString coverFileKey() const { return m_book.coverFileKey.value_or(QString()); }
    QString openLabel() const; // "Listen Now" for audio, "Read Now" otherwise
    QString deleteQuestion() const;
    QUrl openScreen() const;
    QVariantMap openScreenProperties() const; // the book, no start position: it opens at its bookmark
    bool isDeleting() const { return m_deleting; }
    bool isOnThisComputer() const;
    bool isKept() const;
    bool isKeeping() const { return m_keeping; }

    // "Keep on this computer": downloads what the item needs and keeps it; a failure is
    // told in the message bar.
    Q_INVOKABLE void keepOnThisComputer();
    QCoro::Task<> keep(Book book);
    // "Remove download".
    Q_INVOKABLE void removeDownload();

    // "Yes" in the dialog.
    Q_INVOKABLE void deleteBook();
    QCoro::Task<> doDelete(Book book);

signals:
    void bookChanged();
    void deletingChanged();
    void keptChanged();
    // Deleted on the server: the view closes the dialog and the page.
    void deleted();
    // Not deleted: the dialog stays open.
    void deleteFailed();

private:
    QPointer<BookProvider> m_provider;
    std::shared_ptr<BookService> m_files;
    bool m_keeping = false;
    Book m_book;
    bool m_deleting = false;
};
