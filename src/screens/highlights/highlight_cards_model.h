#pragma once

#include "models/highlight.h"

#include <QAbstractListModel>
#include <memory>

// The cards of the highlights screen: one row per highlight of the search result, with
// the texts a card shows. Replaced whole on every rebuild.
class HighlightCardsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { TextRole = Qt::UserRole + 1, CreatedAtRole, TitleLineRole, FileNameRole };

    using QAbstractListModel::QAbstractListModel;

    void setHighlights(QList<std::shared_ptr<Highlight>> highlights);
    const QList<std::shared_ptr<Highlight>> &highlights() const { return m_highlights; }
    std::shared_ptr<Highlight> highlightAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<std::shared_ptr<Highlight>> m_highlights;
};
