#pragma once

#include <QCollator>
#include <QRegularExpression>
#include <QSortFilterProxyModel>

// The books the grid shows: all of them while the search text has fewer than 3
// characters; otherwise those whose title, failing that whose author, contains a match
// of the text taken as a case-insensitive regular expression (a text that is not a valid
// expression matches nothing); of the kind chosen; in the order chosen.
class LibraryFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    // Recently opened: by the bookmark's time, newest first, the never opened after them in
    // the library's order. Title and author: as a reader sorts them (letter case aside,
    // numbers by value), each the other's tie-breaker.
    enum class Order { RecentlyOpened, Title, Author };
    enum class Kind { All, Books, Documents, Audiobooks };

    explicit LibraryFilterModel(QObject *parent = nullptr);

    void setSearchQuery(const QString &query);
    void setOrder(Order order);
    void setKind(Kind kind);
    static bool matches(const QRegularExpression &expression, const QString &title, const QString &author);
    // The expression of a query, or nothing when all books pass (fewer than 3 characters).
    static std::optional<QRegularExpression> expressionFor(const QString &query);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    std::optional<QRegularExpression> m_expression;
    Order m_order = Order::RecentlyOpened;
    Kind m_kind = Kind::All;
    QCollator m_collator;
};
