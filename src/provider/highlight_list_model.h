#pragma once

#include "models/highlight.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <memory>

class HighlightProvider;

// Highlights of a HighlightProvider as rows for QML, following every change: all of
// them, or only those of one file when fileName is set.
class HighlightListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("HighlightProvider.model lists the highlights")
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName NOTIFY fileNameChanged)

public:
    enum Role {
        HighlightIdRole = Qt::UserRole + 1,
        FileNameRole,
        TitleRole,
        AuthorRole,
        TextRole,
        PositionRole,
        TypeRole, // member name: "CFI", "DURATION_MILLIS", "SELECTION_COORDS"
        CreatedAtRole,
        PageRole,        // SELECTION_COORDS only
        StartMillisRole, // DURATION_MILLIS only
        EndMillisRole,   // DURATION_MILLIS only
    };
    Q_ENUM(Role)

    HighlightListModel(HighlightProvider *provider, QString fileName, QObject *parent = nullptr);

    QString fileName() const { return m_fileName; }
    void setFileName(const QString &fileName);
    std::shared_ptr<Highlight> highlightAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void fileNameChanged();

private:
    QList<std::shared_ptr<Highlight>> current() const;
    void follow();

    QPointer<HighlightProvider> m_provider;
    QString m_fileName;
    QList<std::shared_ptr<Highlight>> m_highlights;
};
