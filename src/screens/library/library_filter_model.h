#pragma once

#include <QRegularExpression>
#include <QSortFilterProxyModel>

// The books the grid shows, in the library's order: all of them while the search text
// has fewer than 3 characters; otherwise those whose title, failing that whose author,
// contains a match of the text taken as a case-insensitive regular expression. A text
// that is not a valid expression matches nothing.
class LibraryFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setSearchQuery(const QString &query);
    static bool matches(const QRegularExpression &expression, const QString &title, const QString &author);
    // The expression of a query, or nothing when all books pass (fewer than 3 characters).
    static std::optional<QRegularExpression> expressionFor(const QString &query);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    std::optional<QRegularExpression> m_expression;
};
