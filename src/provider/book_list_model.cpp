/*
 * Serves its own copy of the provider's books as rows. On the provider's changed(), follow()
 * compares the file names of the copy with those of the new list and announces an update in place,
 * one row added, one row removed or a reset. After construction the copy is replaced nowhere else,
 * so rowCount() and data() answer for the rows the views were last told of.
 */
#include "book_list_model.h"

#include "book_provider.h"
#include "list_change.h"
#include "models/reading_progress.h"

namespace {
QStringList fileNamesOf(const QList<Book> &books)
{
    QStringList names;
    for (const Book &book : books)
        names.append(book.fileName);
    return names;
}

// An absent text becomes an empty string, so QML gets a string in both cases and not undefined.
QVariant optionalText(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant(QString());
}
} // namespace

BookListModel::BookListModel(BookProvider *provider, QObject *parent)
    : QAbstractListModel(parent), m_provider(provider), m_books(provider->books())
{
    // The provider creates this model in its own member initialisers, so this connection is made
    // before those in its constructor body, and the rows are updated before the provider's own
    // keep() runs.
    connect(provider, &BookProvider::changed, this, &BookListModel::follow);
}

void BookListModel::follow()
{
    if (!m_provider)
        return;
    const QList<Book> books = m_provider->books();
    const ListChange change = ListChange::between(fileNamesOf(m_books), fileNamesOf(books));
    switch (change.kind) {
    // The same file names in the same places can still carry a new title or bookmark, so the whole
    // range is reported, without naming roles. An empty list has no last row to give an index for.
    case ListChange::Kind::Same:
        m_books = books;
        if (!m_books.isEmpty())
            emit dataChanged(index(0), index(int(m_books.size()) - 1));
        return;
    case ListChange::Kind::Inserted:
        // Qt requires the begin call before the data changes and the end call after it. One row is
        // affected, so first and last are equal.
        beginInsertRows({}, int(change.row), int(change.row));
        m_books = books;
        endInsertRows();
        return;
    case ListChange::Kind::Removed:
        beginRemoveRows({}, int(change.row), int(change.row));
        m_books = books;
        endRemoveRows();
        return;
    case ListChange::Kind::Reset:
        break;
    }
    beginResetModel();
    m_books = books;
    endResetModel();
}

int BookListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_books.size());
}

QVariant BookListModel::data(const QModelIndex &index, int role) const
{
    // The check covers the row range too, so the at() below stays within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Book &book = m_books.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return book.title;
    case FileNameRole:
        return book.fileName;
    case AuthorRole:
        return book.author;
    case PublisherRole:
        return optionalText(book.publisher);
    case TypeRole:
        return LibraryEnums::memberName(book.type);
    case BookFileKeyRole:
        return book.bookFileKey;
    case CoverFileKeyRole:
        return optionalText(book.coverFileKey);
    case TranscriptFileKeyRole:
        return optionalText(book.transcriptFileKey);
    case BookmarkPositionRole:
        return book.bookmark ? book.bookmark->position : QString();
    case BookmarkCreatedAtRole:
        return book.bookmark ? book.bookmark->createdAt.dateTime() : QDateTime();
    case BookRole:
        return QVariant::fromValue(book);
    case ProgressRole:
        // Tests whether progress is present, not its value: a known 0.0 is passed on as 0 and an
        // absent one gives -1.
        return book.bookmark && book.bookmark->progress ? *book.bookmark->progress : -1.0;
    case ProgressTextRole:
        return book.bookmark && book.bookmark->progress ? ReadingProgress::describe(*book.bookmark->progress, book.type)
                                                         : QString();
    case FinishedRole:
        return book.bookmark && book.bookmark->progress && ReadingProgress::isFinished(*book.bookmark->progress);
    default:
        return {};
    }
}

QHash<int, QByteArray> BookListModel::roleNames() const
{
    return {{FileNameRole, "fileName"},
            {TitleRole, "title"},
            {AuthorRole, "author"},
            {PublisherRole, "publisher"},
            {TypeRole, "type"},
            {BookFileKeyRole, "bookFileKey"},
            {CoverFileKeyRole, "coverFileKey"},
            {TranscriptFileKeyRole, "transcriptFileKey"},
            {BookmarkPositionRole, "bookmarkPosition"},
            {BookmarkCreatedAtRole, "bookmarkCreatedAt"},
            {BookRole, "book"},
            {ProgressRole, "progress"},
            {ProgressTextRole, "progressText"},
            {FinishedRole, "finished"}};
}
