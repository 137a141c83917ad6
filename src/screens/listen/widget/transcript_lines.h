#pragma once

#include "models/word_segment.h"

#include <QAbstractListModel>
#include <QColor>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

// The transcript as rows of words (paragraphs ending at a sentence), each drawn as one
// rich text: words with their own spacing, runs of highlighted words on the highlight
// colour and, while following playback, an invisible one-character anchor and the
// current word in bold. Moving the current word redraws the one or two rows involved,
// never the whole transcript.
//
// The shown text is the transcript text with the anchor before the current word while
// following; a row's positions are shown-text offsets from shownStart(row).
class TranscriptLines : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("TranscriptState.lines")

public:
    enum Role {
        HtmlRole = Qt::UserRole + 1,
        LengthRole,         // characters of the row's shown text
        SelectionStartRole, // within the row, -1 when nothing of it is selected
        SelectionEndRole,
    };

    static constexpr QChar kAnchor = QChar(0x200B); // zero width: in the text, not on screen

    explicit TranscriptLines(QObject *parent = nullptr);

    // A new transcript (the model keeps a pointer; it must outlive the next reset).
    void reset(const TranscriptWords *words);
    void setCurrent(int segment, bool following);
    void setHighlightColor(const QColor &color);
    void wordsChanged(const QList<int> &segments);
    // The selection in transcript text offsets (no anchor); start == end for none.
    void setSelection(qint64 start, qint64 end);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Where the anchor is in the transcript text (the current word's start), while shown.
    std::optional<qint64> anchorAt() const;
    int rowOfSegment(int segment) const;
    qint64 shownStart(int row) const;
    // A shown-text offset as a transcript text offset: positions behind the anchor move
    // back by one, so the anchor itself counts as the end of the word before it.
    qint64 textOffset(qint64 shownOffset) const;
    // The anchor's position within its row.
    int anchorPositionInRow() const;
    QString html(int row) const;

private:
    struct Row
    {
        int first = 0; // segments [first, last)
        int last = 0;
        qint64 textStart = 0;
        qint64 textEnd = 0;
    };

    void buildRows();
    void rowChanged(int row);
    int shownLength(int row) const;
    std::pair<int, int> selectionIn(int row) const;

    const TranscriptWords *m_words = nullptr;
    std::vector<Row> m_rows;
    int m_current = -1;
    bool m_following = true;
    QColor m_highlightColor;
    qint64 m_selectionStart = 0;
    qint64 m_selectionEnd = 0;
};
