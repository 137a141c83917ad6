#include "library_filter_model.h"

#include "provider/book_list_model.h"

std::optional<QRegularExpression> LibraryFilterModel::expressionFor(const QString &query)
{
    if (query.size() < 3)
        return std::nullopt;
    return QRegularExpression(query, QRegularExpression::CaseInsensitiveOption);
}

void LibraryFilterModel::setSearchQuery(const QString &query)
{
    m_expression = expressionFor(query);
    invalidateFilter();
}

bool LibraryFilterModel::matches(const QRegularExpression &expression, const QString &title, const QString &author)
{
    if (!expression.isValid())
        return false;
    return expression.match(title).hasMatch() || expression.match(author).hasMatch();
}

bool LibraryFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (!m_expression)
        return true;
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    return matches(*m_expression, index.data(BookListModel::TitleRole).toString(),
                   index.data(BookListModel::AuthorRole).toString());
}
