/*
 * Shows a tree as a flat list by keeping a row for each visible entry, in tree order. setEntries()
 * stores the tree and lists its top level collapsed; toggle() then adds or removes rows directly
 * below the toggled one. Rows point into m_entries, so that tree must not change without the rows
 * being rebuilt.
 */
#include "toc_list_model.h"

void TocListModel::setEntries(std::vector<TocNode> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    m_rows.clear();
    for (const TocNode &node : m_entries)
        m_rows.push_back({&node, 0, false});
    endResetModel();
    emit countChanged();
}

int TocListModel::descendantsShown(int row) const
{
    const int depth = m_rows[row].depth;
    int count = 0;
    // Descendants sit right after their entry and are deeper, so the first row that is no deeper
    // ends the run: with depths 0, 1, 2, 1, 0, row 0 counts 3.
    for (size_t next = row + 1; next < m_rows.size() && m_rows[next].depth > depth; ++next)
        ++count;
    return count;
}

void TocListModel::toggle(int row)
{
    if (row < 0 || row >= rowCount() || m_rows[row].node->children.empty())
        return;
    Row &entry = m_rows[row];
    if (entry.expanded) {
        const int shown = descendantsShown(row);
        entry.expanded = false;
        if (shown > 0) {
            beginRemoveRows({}, row + 1, row + shown);
            // The whole subtree goes, with the expanded flags of its rows, so expanding again
            // shows the children collapsed.
            m_rows.erase(m_rows.begin() + row + 1, m_rows.begin() + row + 1 + shown);
            endRemoveRows();
        }
    } else {
        entry.expanded = true;
        // Gathered before the insertion, which may reallocate m_rows and leave entry dangling;
        // entry is not used after it.
        std::vector<Row> children;
        for (const TocNode &child : entry.node->children)
            children.push_back({&child, entry.depth + 1, false});
        beginInsertRows({}, row + 1, row + int(children.size()));
        m_rows.insert(m_rows.begin() + row + 1, children.begin(), children.end());
        endInsertRows();
    }
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {ExpandedRole});
    emit countChanged();
}

QVariant TocListModel::targetAt(int row) const
{
    return row >= 0 && row < rowCount() ? m_rows[row].node->target : QVariant();
}

int TocListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TocListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return row.node->title;
    case TargetRole:
        return row.node->target;
    case DepthRole:
        return row.depth;
    case HasChildrenRole:
        return !row.node->children.empty();
    case ExpandedRole:
        return row.expanded;
    default:
        return {};
    }
}

QHash<int, QByteArray> TocListModel::roleNames() const
{
    return {{TitleRole, "title"},
            {TargetRole, "target"},
            {DepthRole, "depth"},
            {HasChildrenRole, "hasChildren"},
            {ExpandedRole, "expanded"}};
}
