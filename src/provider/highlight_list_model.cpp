/*
 * Shows a provider's highlights as a flat list of rows. The model keeps its own copy in
 * m_highlights, because the rows that views know about may change only between the begin and end
 * calls; rowCount(), data() and highlightAt() read this copy and not the provider. On each
 * changed() signal follow() fetches the new list through current(), works out the difference and
 * reports it, while setFileName() resets all rows.
 */
#include "highlight_list_model.h"

#include "highlight_provider.h"
#include "list_change.h"

HighlightListModel::HighlightListModel(HighlightProvider *provider, QString fileName, QObject *parent)
    : QAbstractListModel(parent), m_provider(provider), m_fileName(std::move(fileName))
{
    m_highlights = current();
    connect(provider, &HighlightProvider::changed, this, &HighlightListModel::follow);
}

QList<std::shared_ptr<Highlight>> HighlightListModel::current() const
{
    // m_provider becomes null when the provider is destroyed; the list is then empty.
    if (!m_provider)
        return {};
    return m_fileName.isEmpty() ? m_provider->highlights() : m_provider->getHighlights(m_fileName);
}

void HighlightListModel::setFileName(const QString &fileName)
{
    if (fileName == m_fileName)
        return;
    beginResetModel();
    m_fileName = fileName;
    m_highlights = current();
    endResetModel();
    emit fileNameChanged();
}

void HighlightListModel::follow()
{
    const QList<std::shared_ptr<Highlight>> highlights = current();
    // The lists hold shared pointers, so an equal record in a new object counts as a change. Going
    // from A, B, C to A, C gives Removed with row 1; two rows added at once give Reset.
    const ListChange change = ListChange::between(m_highlights, highlights);
    switch (change.kind) {
    case ListChange::Kind::Same:
        return;
    case ListChange::Kind::Inserted:
        beginInsertRows({}, int(change.row), int(change.row));
        m_highlights = highlights;
        endInsertRows();
        return;
    case ListChange::Kind::Removed:
        beginRemoveRows({}, int(change.row), int(change.row));
        m_highlights = highlights;
        endRemoveRows();
        return;
    case ListChange::Kind::Reset:
        break;
    }
    beginResetModel();
    m_highlights = highlights;
    endResetModel();
}

std::shared_ptr<Highlight> HighlightListModel::highlightAt(int row) const
{
    return row >= 0 && row < m_highlights.size() ? m_highlights.at(row) : nullptr;
}

int HighlightListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_highlights.size());
}

QVariant HighlightListModel::data(const QModelIndex &index, int role) const
{
    // Also rejects rows past the end, so at() below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Highlight &highlight = *m_highlights.at(index.row());
    // Each cast gives null for a highlight of another type, and the roles that depend on it then
    // return an invalid QVariant.
    const auto *selection = dynamic_cast<const SelectionCoordsHighlight *>(&highlight);
    const auto *duration = dynamic_cast<const DurationHighlight *>(&highlight);
    switch (role) {
    case Qt::DisplayRole:
    case TextRole:
        return highlight.text;
    case HighlightIdRole:
        // A missing id is reported as an empty string, so the role has a string value either way.
        return highlight.highlightId ? QVariant(*highlight.highlightId) : QVariant(QString());
    case FileNameRole:
        return highlight.fileName;
    case TitleRole:
        return highlight.title;
    case AuthorRole:
        return highlight.author;
    case PositionRole:
        return highlight.position;
    case TypeRole:
        return LibraryEnums::memberName(highlight.type());
    case CreatedAtRole:
        return highlight.createdAt.dateTime();
    case PageRole:
        return selection ? QVariant(selection->page) : QVariant();
    case StartMillisRole:
        return duration ? QVariant(duration->startMillis) : QVariant();
    case EndMillisRole:
        return duration ? QVariant(duration->endMillis) : QVariant();
    default:
        return {};
    }
}

QHash<int, QByteArray> HighlightListModel::roleNames() const
{
    return {{HighlightIdRole, "highlightId"}, {FileNameRole, "fileName"},   {TitleRole, "title"},
            {AuthorRole, "author"},           {TextRole, "text"},           {PositionRole, "position"},
            {TypeRole, "type"},               {CreatedAtRole, "createdAt"}, {PageRole, "page"},
            {StartMillisRole, "startMillis"}, {EndMillisRole, "endMillis"}};
}
