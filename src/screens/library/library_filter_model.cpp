/*
 * Filters and orders the rows of a book list for a view. A row must pass the chosen kind first and
 * then the search expression, if one is set. Changing the query or kind only filters again, while
 * changing the order sorts again as well. The base class consults the comparison only once sort()
 * has been called on the proxy.
 */
#include "library_filter_model.h"

#include "provider/book_list_model.h"
#include "utils/text_format.h"

#include <QDateTime>

LibraryFilterModel::LibraryFilterModel(QObject *parent)
    : QSortFilterProxyModel(parent), m_collator(NameOrder::collator())
{
}

std::optional<QRegularExpression> LibraryFilterModel::expressionFor(const QString &query)
{
    // No expression means no text filter, so a query of one or two characters leaves all rows of
    // the chosen kind visible.
    if (query.size() < 3)
        return std::nullopt;
    return QRegularExpression(query, QRegularExpression::CaseInsensitiveOption);
}

void LibraryFilterModel::setSearchQuery(const QString &query)
{
    m_expression = expressionFor(query);
    invalidateFilter();
}

void LibraryFilterModel::setOrder(Order order)
{
    if (order == m_order)
        return;
    m_order = order;
    // A full invalidate is needed here, as refiltering alone would leave the rows in their old
    // order.
    invalidate();
}

void LibraryFilterModel::setKind(Kind kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    invalidateFilter();
}

bool LibraryFilterModel::matches(const QRegularExpression &expression, const QString &title, const QString &author)
{
    // An invalid pattern, such as the half-typed "(abc", hides every row until it becomes valid.
    if (!expression.isValid())
        return false;
    return expression.match(title).hasMatch() || expression.match(author).hasMatch();
}

bool LibraryFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    const QString type = index.data(BookListModel::TypeRole).toString();
    switch (m_kind) {
    case Kind::All:
        break;
    case Kind::Books:
        if (type != QLatin1String("EPUB"))
            return false;
        break;
    case Kind::Documents:
        if (type != QLatin1String("PDF"))
            return false;
        break;
    case Kind::Audiobooks:
        if (type != QLatin1String("MP3") && type != QLatin1String("MP4"))
            return false;
        break;
    }
    if (!m_expression)
        return true;
    return matches(*m_expression, index.data(BookListModel::TitleRole).toString(),
                   index.data(BookListModel::AuthorRole).toString());
}

bool LibraryFilterModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const auto text = [](const QModelIndex &index, int role) { return index.data(role).toString(); };
    // The second text decides when the first is equal, and the source row when both are, so equal
    // books keep a fixed order.
    const auto byTexts = [&](int first, int second) {
        if (const int c = m_collator.compare(text(left, first), text(right, first)); c != 0)
            return c < 0;
        if (const int c = m_collator.compare(text(left, second), text(right, second)); c != 0)
            return c < 0;
        return left.row() < right.row();
    };
    switch (m_order) {
    case Order::Title:
        return byTexts(BookListModel::TitleRole, BookListModel::AuthorRole);
    case Order::Author:
        return byTexts(BookListModel::AuthorRole, BookListModel::TitleRole);
    case Order::RecentlyOpened:
        break;
    }
    const QDateTime a = left.data(BookListModel::BookmarkCreatedAtRole).toDateTime();
    const QDateTime b = right.data(BookListModel::BookmarkCreatedAtRole).toDateTime();
    // Rows with a bookmark time go before rows without one. Between two times the later sorts
    // first, and ties or two missing times fall back to the source row.
    if (a.isValid() != b.isValid())
        return a.isValid();
    if (a.isValid() && a != b)
        return a > b;
    return left.row() < right.row();
}
