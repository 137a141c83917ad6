#pragma once

#include "screens/read/models/toc_node.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>
#include <vector>

// A table of contents as the drawer lists it: the visible entries of the tree, each with
// its depth; an entry with sub-entries expands and collapses them in place.
class TocListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Reading screens provide their table of contents")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { TitleRole = Qt::UserRole + 1, TargetRole, DepthRole, HasChildrenRole, ExpandedRole };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    void setEntries(std::vector<TocNode> entries);
    const std::vector<TocNode> &entries() const { return m_entries; }

    Q_INVOKABLE void toggle(int row);
    Q_INVOKABLE QVariant targetAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    struct Row
    {
        const TocNode *node;
        int depth;
        bool expanded;
    };
    int descendantsShown(int row) const;

    std::vector<TocNode> m_entries;
    std::vector<Row> m_rows;
};
