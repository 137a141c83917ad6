#pragma once

#include "models/book.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class BookProvider;

// The books of a BookProvider as rows for QML grids and lists, following every change.
class BookListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("BookProvider.model is the list of books")

public:
    enum Role {
        FileNameRole = Qt::UserRole + 1,
        TitleRole,
        AuthorRole,
        PublisherRole,
        TypeRole, // member name: "EPUB", "MP3", "MP4", "PDF"
        BookFileKeyRole,
        CoverFileKeyRole,
        TranscriptFileKeyRole,
        BookmarkPositionRole,  // empty without a bookmark
        BookmarkCreatedAtRole, // QDateTime, invalid without a bookmark
        BookRole,              // the whole Book
        ProgressRole,          // how far through the item, 0–1; -1 when not known
        ProgressTextRole,      // "42% read", "Finished"; empty when not known
        FinishedRole,          // at the end of the item
    };
    Q_ENUM(Role)

    explicit BookListModel(BookProvider *provider, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void follow();

    QPointer<BookProvider> m_provider;
    QList<Book> m_books;
};
