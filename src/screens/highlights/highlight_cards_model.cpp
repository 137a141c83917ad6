/*
 * Holds the cards as one flat list that is swapped inside a model reset, so attached views drop
 * their old rows and read the new ones. Row lookups go through one bounds-checked accessor that
 * yields null, which the text lookup turns into an empty value.
 */
#include "highlight_cards_model.h"

#include "highlights_screen_state.h"

void HighlightCardsModel::setHighlights(QList<std::shared_ptr<Highlight>> highlights)
{
    beginResetModel();
    m_highlights = std::move(highlights);
    endResetModel();
}

std::shared_ptr<Highlight> HighlightCardsModel::highlightAt(int row) const
{
    return row >= 0 && row < m_highlights.size() ? m_highlights.at(row) : nullptr;
}

int HighlightCardsModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is itself a row, and rows of a flat list have no children, so the count must
    // be zero there.
    return parent.isValid() ? 0 : int(m_highlights.size());
}

QVariant HighlightCardsModel::data(const QModelIndex &index, int role) const
{
    const auto highlight = highlightAt(index.row());
    if (!checkIndex(index) || !highlight)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case TextRole:
        return highlight->text;
    case CreatedAtRole:
        return HighlightsScreenState::createdAtText(highlight->createdAt);
    case TitleLineRole:
        return HighlightsScreenState::titleLine(*highlight);
    case FileNameRole:
        return highlight->fileName;
    }
    return {};
}

QHash<int, QByteArray> HighlightCardsModel::roleNames() const
{
    return {{TextRole, "text"}, {CreatedAtRole, "createdAt"}, {TitleLineRole, "titleLine"}, {FileNameRole, "fileName"}};
}
