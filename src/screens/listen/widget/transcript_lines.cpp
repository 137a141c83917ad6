/*
 * Cuts a list of words into paragraph rows and serves each row as HTML with its selection. reset()
 * builds the rows once; later changes of the current word, highlights, colour or selection keep
 * them and only send dataChanged, after which data() works out the values afresh. Two kinds of
 * offset run side by side: rows and selection are stored in transcript text offsets, while the
 * view counts shown offsets, which are one higher behind the anchor. anchorAt() decides whether
 * there is an anchor, and the conversions all go through it.
 */
#include "transcript_lines.h"

#include <QSet>

#include <algorithm>

namespace {

// Paragraphs end at a sentence: after a pause once they have a few words, or once they
// are long; a row never grows past kMaxWords.
constexpr int kMinWords = 12;
// From this many words on, a sentence end closes the row even without a pause.
constexpr int kLongWords = 40;
constexpr int kMaxWords = 100;
constexpr qint64 kPauseMs = 700;

// Looks back from the end past blanks, closing quotes and brackets to the last telling character,
// so a full stop inside a closing quote still counts. An abbreviation such as "Mr." counts too; a
// word with nothing else in it does not.
bool endsSentence(const QString &word)
{
    for (qsizetype i = word.size() - 1; i >= 0; --i) {
        const QChar c = word.at(i);
        if (c.isSpace() || c == u'"' || c == u'\'' || c == u')' || c == u'\u201D' || c == u'\u2019')
            continue;
        return c == u'.' || c == u'!' || c == u'?' || c == u'\u2026';
    }
    return false;
}

QString colourCss(const QColor &colour)
{
    // Alpha is written as a fraction with two decimals: 128 of 255 becomes 0.50.
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alphaF(), 0, 'f', 2);
}

} // namespace

TranscriptLines::TranscriptLines(QObject *parent) : QAbstractListModel(parent) {}

void TranscriptLines::reset(const TranscriptWords *words)
{
    beginResetModel();
    m_words = words;
    // The current word and the selection are positions in the old transcript and mean nothing in
    // the new one. Following and the highlight colour are kept.
    m_current = -1;
    m_selectionStart = m_selectionEnd = 0;
    buildRows();
    endResetModel();
}

// Walks the words once and closes a row wherever a rule allows. The rows follow each other without
// gaps and cover every word in order, which the binary searches below rely on. A sentence ending
// at word 15 closes the row only before a pause of 700 ms or more, one ending at word 45 closes it
// at once, and word 100 closes it even in mid-sentence.
void TranscriptLines::buildRows()
{
    m_rows.clear();
    if (!m_words)
        return;
    const int count = m_words->size();
    Row row;
    for (int i = 0; i < count; ++i) {
        const WordSegment &word = m_words->at(i);
        const int words = i + 1 - row.first;
        // The last word closes its row here, so the look at word i + 1 below happens only when
        // there is one.
        bool end = i + 1 == count || words >= kMaxWords;
        if (!end && words >= kMinWords && endsSentence(word.word)) {
            const qint64 pause = m_words->at(i + 1).startMillis - word.endMillis;
            end = words >= kLongWords || pause >= kPauseMs;
        }
        if (end) {
            row.last = i + 1;
            row.textStart = m_words->at(row.first).startOffset;
            row.textEnd = word.endOffset;
            m_rows.push_back(row);
            // The next row starts right behind this one; its last segment and text range are
            // filled in when it closes.
            row = Row{i + 1, i + 1, 0, 0};
        }
    }
}

int TranscriptLines::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QHash<int, QByteArray> TranscriptLines::roleNames() const
{
    return {{HtmlRole, "html"},
            {LengthRole, "length"},
            {SelectionStartRole, "selectionStart"},
            {SelectionEndRole, "selectionEnd"}};
}

QVariant TranscriptLines::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    switch (role) {
    case HtmlRole:
        return html(index.row());
    case LengthRole:
        return shownLength(index.row());
    case SelectionStartRole:
        return selectionIn(index.row()).first;
    case SelectionEndRole:
        return selectionIn(index.row()).second;
    default:
        return {};
    }
}

// Finds the first row that starts behind the segment; the row before it is the only candidate.
// With rows [0, 14) and [14, 30), segment 20 gives row 1, while segment 30 is not below the last
// row's end and gives -1.
int TranscriptLines::rowOfSegment(int segment) const
{
    if (segment < 0)
        return -1;
    const auto it = std::upper_bound(m_rows.begin(), m_rows.end(), segment,
                                     [](int value, const Row &row) { return value < row.first; });
    if (it == m_rows.begin())
        return -1;
    const int row = int(it - m_rows.begin()) - 1;
    return segment < m_rows[size_t(row)].last ? row : -1;
}

std::optional<qint64> TranscriptLines::anchorAt() const
{
    // Has to match the condition under which html() writes the anchor, or the shown offsets behind
    // it would be off by one.
    if (!m_following || !m_words || m_current < 0)
        return std::nullopt;
    return m_words->at(m_current).startOffset;
}

qint64 TranscriptLines::shownStart(int row) const
{
    const Row &r = m_rows[size_t(row)];
    const auto anchor = anchorAt();
    // Only rows behind the anchor's row are shifted; in its own row the anchor comes at or after
    // the start.
    return r.textStart + (anchor && rowOfSegment(m_current) < row ? 1 : 0);
}

int TranscriptLines::shownLength(int row) const
{
    const Row &r = m_rows[size_t(row)];
    return int(r.textEnd - r.textStart) + (anchorAt() && rowOfSegment(m_current) == row ? 1 : 0);
}

qint64 TranscriptLines::textOffset(qint64 shownOffset) const
{
    const auto anchor = anchorAt();
    // With the anchor at 100, shown offset 101 is text offset 100, and 99 stays 99.
    return anchor && shownOffset >= *anchor ? shownOffset - 1 : shownOffset;
}

int TranscriptLines::anchorPositionInRow() const
{
    const auto anchor = anchorAt();
    if (!anchor)
        return -1;
    return int(*anchor - m_rows[size_t(rowOfSegment(m_current))].textStart);
}

std::pair<int, int> TranscriptLines::selectionIn(int row) const
{
    const Row &r = m_rows[size_t(row)];
    const qint64 start = std::max(m_selectionStart, r.textStart);
    const qint64 end = std::min(m_selectionEnd, r.textEnd);
    // Covers a selection outside this row as well as an empty one.
    if (start >= end)
        return {-1, -1};
    const auto anchor = anchorAt();
    // Text at or behind the anchor is shown one further on. In a row starting at 90 with the
    // anchor at 100, a selection from 95 to 105 becomes 5 to 16.
    const auto shown = [&](qint64 text) { return text + (anchor && text >= *anchor ? 1 : 0); };
    const qint64 origin = shownStart(row);
    return {int(shown(start) - origin), int(shown(end) - origin)};
}

// Collects neighbouring words of the same highlight state in buffer, which closeRun() writes out
// as one piece, plain or on the highlight colour. The current word breaks the run, because it gets
// a span of its own.
QString TranscriptLines::html(int row) const
{
    const Row &r = m_rows[size_t(row)];
    const QString background = colourCss(m_highlightColor);
    // Without pre-wrap, rich text would collapse repeated blanks and the shown text would no
    // longer match the offsets.
    QString out = QStringLiteral("<div style=\"white-space:pre-wrap\">");
    QString buffer;
    bool previousHighlighted = false;
    const auto closeRun = [&](bool highlighted) {
        if (buffer.isEmpty())
            return;
        // Giving arg() both values in one call fills them in a single pass, so a "%1" within the
        // words is left alone.
        if (highlighted)
            out += QStringLiteral("<span style=\"background-color:%1\">%2</span>").arg(background, buffer);
        else
            out += buffer;
        buffer.clear();
    };
    for (int i = r.first; i < r.last; ++i) {
        const WordSegment &segment = m_words->at(i);
        const bool highlighted = segment.coveringHighlight.has_value();
        QString word = segment.word.toHtmlEscaped();
        if (i == r.first) {
            // The blank a paragraph starts with stays in the text but takes no room.
            qsizetype blanks = 0;
            // Counted in the raw word, because escaping changes its length; the part behind the
            // blanks is then escaped on its own.
            while (blanks < segment.word.size() && segment.word.at(blanks).isSpace())
                ++blanks;
            if (blanks > 0)
                word = QStringLiteral("<span style=\"font-size:1px\">%1</span>%2")
                           .arg(segment.word.left(blanks), segment.word.mid(blanks).toHtmlEscaped());
        }
        if (m_following && i == m_current) {
            // The words collected so far come before the anchor, so they must be written out
            // first, in their own highlight state.
            closeRun(previousHighlighted);
            out += kAnchor;
            const QString bold = QStringLiteral("font-weight:700") +
                                 (highlighted ? QStringLiteral(";background-color:") + background : QString());
            out += QStringLiteral("<span style=\"%1\">%2</span>").arg(bold, word);
        } else {
            // The buffer holds one highlight state at a time, so it is emptied before a word of
            // the other state joins it.
            if (highlighted != previousHighlighted)
                closeRun(previousHighlighted);
            buffer += word;
        }
        previousHighlighted = highlighted;
    }
    // The last run has no following word to close it.
    closeRun(previousHighlighted);
    out += QStringLiteral("</div>");
    return out;
}

void TranscriptLines::rowChanged(int row)
{
    // Callers pass on the -1 of rowOfSegment() unchecked; it is dropped here.
    if (row >= 0 && row < int(m_rows.size()))
        emit dataChanged(index(row), index(row));
}

void TranscriptLines::setCurrent(int segment, bool following)
{
    if (segment == m_current && following == m_following)
        return;
    // Looked up before m_current changes, because the old row has to lose its bold word and
    // anchor. A move within one row, or a change of following alone, signals that row once.
    const int before = rowOfSegment(m_current);
    m_current = segment;
    m_following = following;
    const int after = rowOfSegment(m_current);
    rowChanged(before);
    if (after != before)
        rowChanged(after);
}

void TranscriptLines::setHighlightColor(const QColor &color)
{
    if (color == m_highlightColor)
        return;
    m_highlightColor = color;
    // Without rows there is no valid range to signal. Only the HTML depends on the colour, so only
    // its role is named.
    if (!m_rows.empty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {HtmlRole});
}

// Neighbouring segments of the same row lead to one signal. If the list is not in order, a row may
// be signalled more than once, which only costs a redraw.
void TranscriptLines::wordsChanged(const QList<int> &segments)
{
    int last = -1;
    for (const int segment : segments) {
        const int row = rowOfSegment(segment);
        if (row != last)
            rowChanged(row);
        last = row;
    }
}

void TranscriptLines::setSelection(qint64 start, qint64 end)
{
    // Accepts the ends in either order and stores them ascending, as selectionIn() and the loop
    // below expect.
    if (start > end)
        std::swap(start, end);
    if (start == m_selectionStart && end == m_selectionEnd)
        return;
    // The old range is copied before the fields are overwritten: its rows must be redrawn too, to
    // lose their selection.
    const std::pair<qint64, qint64> ranges[] = {{m_selectionStart, m_selectionEnd}, {start, end}};
    m_selectionStart = start;
    m_selectionEnd = end;
    // The rows the old or the new selection touches.
    QSet<int> rows;
    for (const auto &[from, to] : ranges) {
        if (from >= to)
            continue;
        // Starts at the last row that begins at or before the range, or at row 0 if the range
        // begins before them all, and goes on while rows begin before its end. The set keeps a row
        // touched by both ranges from being signalled twice.
        auto it = std::upper_bound(m_rows.begin(), m_rows.end(), from,
                                   [](qint64 value, const Row &row) { return value < row.textStart; });
        int row = it == m_rows.begin() ? 0 : int(it - m_rows.begin()) - 1;
        for (; row < int(m_rows.size()) && m_rows[size_t(row)].textStart < to; ++row) {
            rows.insert(row);
        }
    }
    // Naming just the selection roles tells the view that the row's HTML is unchanged.
    for (const int row : rows)
        emit dataChanged(index(row), index(row), {SelectionStartRole, SelectionEndRole});
}
