#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class Highlight;

// One word of a transcript: its text exactly as in the file (with the blank before it),
// its time span in milliseconds, and where it sits in the transcript text (all words
// joined with nothing in between), in UTF-16 code units.
struct WordSegment
{
    QString word;
    qint64 startMillis = 0;
    qint64 endMillis = 0;
    qint64 startOffset = 0;
    qint64 endOffset = 0;
    // The position text of the highlight whose span covers the whole word.
    std::optional<QString> coveringHighlight;
};

// A transcript line that cannot be read: "Invalid double" with the piece that is not a
// number (empty when the field is missing) and the 1-based line.
class TranscriptFormatError : public std::runtime_error
{
public:
    TranscriptFormatError(QString message, QString piece, int line);
    QString message() const { return m_message; }
    QString piece() const { return m_piece; }
    int line() const { return m_line; }
    // "Invalid double: "12,x" (line 3)"
    QString text() const;

private:
    QString m_message;
    QString m_piece;
    int m_line;
};

// The words of one transcript file, parsed once, with the two indexes playback and
// selection need: by whole second of the start (the words of each second in file order)
// and by text offset. The file is UTF-8 text, one word per line ("start,end,word", the
// word being everything after the second comma); lines end with LF, CRLF or CR, and a
// terminator at the very end does not make an empty last line.
class TranscriptWords
{
public:
    // Throws TranscriptFormatError at the first line that does not parse.
    static TranscriptWords parse(QStringView fileText);
    // Seconds to milliseconds: times 1000 in double precision, fraction dropped.
    static qint64 toMillis(double seconds);

    // Marks the words covered by the item's highlights (duration highlights; others are
    // ignored): the highlights sorted by start then end, one cursor moving at most one
    // highlight on per word, and a word covered only when it lies wholly inside the
    // highlight under the cursor. Returns the indexes of the words whose mark changed.
    QList<int> applyHighlights(const QList<std::shared_ptr<Highlight>> &highlights);

    const std::vector<WordSegment> &segments() const { return m_segments; }
    int size() const { return int(m_segments.size()); }
    const WordSegment &at(int index) const { return m_segments[size_t(index)]; }
    // Every word joined.
    const QString &text() const { return m_text; }

    // The word spoken at the position (index, or -1): the first word of the position's
    // second with start <= position < end; the previous second's words are tried only
    // when no word starts in this second.
    int getSegmentByDuration(qint64 positionMs) const;
    // The word containing a transcript text offset (the last word starting at or before
    // it), or -1 for a negative offset or an empty transcript.
    int segmentAtOffset(qint64 offset) const;
    // The same for an offset of the shown text, which has a one-character anchor before
    // the word starting at `anchorAt` while the transcript follows playback.
    int getSelectionSegment(qint64 shownOffset, std::optional<qint64> anchorAt) const;

private:
    struct SecondRange
    {
        int begin = 0;
        int count = 0;
    };

    std::vector<WordSegment> m_segments;
    QString m_text;
    std::vector<int> m_bySecondOrder; // segment indexes grouped by second, file order within
    QHash<qint64, SecondRange> m_bySecond;
};
