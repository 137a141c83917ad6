/*
 * Cuts transcript text into timed words and finds the word for a playback time or a text offset.
 * parse() reads line by line, gives each word its place in the joined text, then groups the word
 * indexes by start second. getSegmentByDuration() looks in those groups, while segmentAtOffset()
 * searches the words directly, relying on offsets that never fall. applyHighlights() touches just
 * the marks, so both lookups stay valid after it.
 */
#include "word_segment.h"

#include "highlight.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

namespace {

// The next line of the text from `from`; `next` is where the one after it starts.
QStringView nextLine(QStringView text, qsizetype from, qsizetype *next)
{
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    qsizetype end = from;
    while (end < size && data[end] != u'\n' && data[end] != u'\r')
        ++end;
    qsizetype after = end;
    // CR followed by LF counts as one ending: for "a\r\nb" read from 0, the line is "a" and the
    // next one starts at 3.
    if (after < size)
        after += (data[after] == u'\r' && after + 1 < size && data[after + 1] == u'\n') ? 2 : 1;
    *next = after;
    return text.mid(from, end - from);
}

// A decimal number in the general floating-point form ("12.34", "-1e3", " 5 "): the plain
// ASCII forms directly, anything else through the C locale.
bool toNumber(QStringView piece, double *value)
{
    piece = piece.trimmed();
    char ascii[64];
    const qsizetype size = piece.size();
    bool plain = size > 0 && size < qsizetype(sizeof ascii);
    for (qsizetype i = 0; plain && i < size; ++i) {
        const char16_t c = piece.utf16()[i];
        plain = c < 128;
        ascii[i] = char(c);
    }
    if (plain) {
        // from_chars takes no leading plus sign, so it is stepped over. The end must be reached as
        // well, or "12x" would pass as 12.
        const char *begin = ascii[0] == '+' ? ascii + 1 : ascii;
        const auto [end, error] = std::from_chars(begin, ascii + size, *value);
        if (error == std::errc() && end == ascii + size)
            return true;
    }
    static const QLocale c = QLocale::c();
    bool ok = false;
    *value = c.toDouble(piece, &ok);
    return ok;
}

double parseSeconds(QStringView piece, bool present, int line)
{
    double value = 0.0;
    // "nan" and "inf" parse as numbers, hence the finite check; they would have no meaningful
    // millisecond value.
    if (!present || !toNumber(piece, &value) || !std::isfinite(value))
        throw TranscriptFormatError(QStringLiteral("Invalid double"), piece.toString(), line);
    return value;
}

} // namespace

// The base class is initialised before the members, so the what() text is built while message and
// piece still hold their content; the moves come after.
TranscriptFormatError::TranscriptFormatError(QString message, QString piece, int line)
    : std::runtime_error(QStringLiteral("%1: \"%2\" (line %3)").arg(message, piece).arg(line).toStdString()),
      m_message(std::move(message)), m_piece(std::move(piece)), m_line(line)
{
}

QString TranscriptFormatError::text() const
{
    return QString::fromStdString(what());
}

qint64 TranscriptWords::toMillis(double seconds)
{
    return qint64(std::trunc(seconds * 1000.0));
}

TranscriptWords TranscriptWords::parse(QStringView fileText)
{
    TranscriptWords words;
    words.m_segments.reserve(size_t(fileText.count(u'\n') + fileText.count(u'\r') + 1));
    words.m_text.reserve(fileText.size() / 2);
    qsizetype from = 0;
    int line = 0;
    while (from < fileText.size()) {
        qsizetype next = 0;
        const QStringView text = nextLine(fileText, from, &next);
        from = next;
        ++line;
        const qsizetype firstComma = text.indexOf(u',');
        // Just the first two commas separate fields: "1,2, well, yes" gives the word " well, yes".
        // With a single comma the times are still read and the word stays empty.
        const qsizetype secondComma = firstComma < 0 ? -1 : text.indexOf(u',', firstComma + 1);
        const QStringView first = firstComma < 0 ? text : text.left(firstComma);
        // A blank line has an empty first field, so it throws instead of being skipped.
        const double start = parseSeconds(first, true, line);
        const QStringView second = firstComma < 0 ? QStringView()
                                   : secondComma < 0 ? text.mid(firstComma + 1)
                                                     : text.mid(firstComma + 1, secondComma - firstComma - 1);
        const double end = parseSeconds(second, firstComma >= 0, line);

        WordSegment &segment = words.m_segments.emplace_back();
        if (secondComma >= 0)
            segment.word = text.mid(secondComma + 1).toString();
        segment.startMillis = toMillis(start);
        segment.endMillis = toMillis(end);
        // The start is the length of the text so far, so it must be read before the word is
        // appended: " Hi" and " all" get 0 to 3 and 3 to 7, the end being exclusive.
        segment.startOffset = words.m_text.size();
        segment.endOffset = segment.startOffset + segment.word.size();
        words.m_text += segment.word;
    }

    // The second index: words grouped by the second they start in, file order within.
    const size_t count = words.m_segments.size();
    // Rounded down just as getSegmentByDuration() rounds a position, so both agree on the key:
    // 2999 ms belongs to second 2.
    std::vector<qint64> seconds(count);
    for (size_t i = 0; i < count; ++i)
        seconds[i] = qint64(std::floor(double(words.m_segments[i].startMillis) / 1000.0));
    std::vector<int> &order = words.m_bySecondOrder;
    order.resize(count);
    std::iota(order.begin(), order.end(), 0);
    if (!std::is_sorted(seconds.begin(), seconds.end()))
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return seconds[size_t(a)] < seconds[size_t(b)]; });
    words.m_bySecond.reserve(qsizetype(count / 2));
    // Equal seconds now lie side by side, and each run becomes one entry: seconds 0, 0, 2 give
    // begin 0, count 2 for second 0 and begin 2, count 1 for second 2.
    for (size_t i = 0; i < count;) {
        const qint64 second = seconds[size_t(order[i])];
        size_t j = i + 1;
        while (j < count && seconds[size_t(order[j])] == second)
            ++j;
        words.m_bySecond.insert(second, SecondRange{int(i), int(j - i)});
        i = j;
    }
    return words;
}

QList<int> TranscriptWords::applyHighlights(const QList<std::shared_ptr<Highlight>> &highlights)
{
    std::vector<const DurationHighlight *> spans;
    for (const auto &highlight : highlights) {
        // The cast gives null for a null entry and for another kind of highlight, and both are
        // left out. The raw pointers are good for this call, during which the caller's list owns
        // the objects.
        if (const auto *span = dynamic_cast<const DurationHighlight *>(highlight.get()))
            spans.push_back(span);
    }
    std::stable_sort(spans.begin(), spans.end(), [](const DurationHighlight *a, const DurationHighlight *b) {
        return a->startMillis != b->startMillis ? a->startMillis < b->startMillis : a->endMillis < b->endMillis;
    });

    QList<int> changed;
    size_t cursor = 0;
    for (int i = 0; i < int(m_segments.size()); ++i) {
        WordSegment &segment = m_segments[size_t(i)];
        if (cursor < spans.size() && spans[cursor]->endMillis < segment.startMillis)
            ++cursor;
        std::optional<QString> covering;
        if (cursor < spans.size() && segment.startMillis >= spans[cursor]->startMillis &&
            spans[cursor]->endMillis >= segment.endMillis)
            covering = spans[cursor]->position;
        // Comparing with the old mark also catches words no longer covered: an empty highlight
        // list clears the earlier marks and returns their indexes.
        if (covering != segment.coveringHighlight) {
            segment.coveringHighlight = std::move(covering);
            changed.append(i);
        }
    }
    return changed;
}

int TranscriptWords::getSegmentByDuration(qint64 positionMs) const
{
    const qint64 second = qint64(std::floor(double(positionMs) / 1000.0));
    auto it = m_bySecond.constFind(second);
    // A word from 1800 to 3200 ms is filed under second 1, so position 2500 finds it through this
    // step if no word starts in second 2.
    if (it == m_bySecond.cend())
        it = m_bySecond.constFind(second - 1);
    if (it == m_bySecond.cend())
        return -1;
    for (int i = it->begin; i < it->begin + it->count; ++i) {
        const int index = m_bySecondOrder[size_t(i)];
        const WordSegment &segment = m_segments[size_t(index)];
        if (segment.startMillis <= positionMs && positionMs < segment.endMillis)
            return index;
    }
    return -1;
}

int TranscriptWords::segmentAtOffset(qint64 offset) const
{
    if (offset < 0 || m_segments.empty())
        return -1;
    // Finds the first word starting after the offset; the one before it is the answer. With starts
    // 0 and 3, offset 3 gives index 1, and so does an offset past the end of the text. Where an
    // empty word shares its start with the next word, the later one is returned.
    const auto after = std::upper_bound(m_segments.begin(), m_segments.end(), offset,
                                        [](qint64 value, const WordSegment &segment) {
                                            return value < segment.startOffset;
                                        });
    return after == m_segments.begin() ? -1 : int(after - m_segments.begin()) - 1;
}

int TranscriptWords::getSelectionSegment(qint64 shownOffset, std::optional<qint64> anchorAt) const
{
    // With the anchor at 10, shown offset 11 is text offset 10, the first character of the
    // anchored word. The anchor itself, shown offset 10, becomes 9 and counts to the word before;
    // with the anchor at 0 that gives -1.
    if (anchorAt && shownOffset >= *anchorAt)
        shownOffset -= 1;
    return segmentAtOffset(shownOffset);
}
