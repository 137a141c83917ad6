#include "word_segment.h"

#include "highlight.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// The next line of the text from `from`; `next` is where the one after it starts.
QStringView nextLine(QStringView text, qsizetype from, qsizetype *next)
{
    qsizetype end = from;
    while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
        ++end;
    qsizetype after = end;
    if (after < text.size()) {
        if (text[after] == u'\r' && after + 1 < text.size() && text[after + 1] == u'\n')
            after += 2;
        else
            after += 1;
    }
    *next = after;
    return text.mid(from, end - from);
}

double parseSeconds(QStringView piece, bool present, int line)
{
    bool ok = false;
    const double value = present ? QLocale::c().toDouble(piece.trimmed(), &ok) : 0.0;
    if (!ok || !std::isfinite(value))
        throw TranscriptFormatError(QStringLiteral("Invalid double"), piece.toString(), line);
    return value;
}

} // namespace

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
    words.m_segments.reserve(size_t(fileText.size() / 16));
    words.m_text.reserve(fileText.size() / 2);
    qsizetype from = 0;
    int line = 0;
    while (from < fileText.size()) {
        qsizetype next = 0;
        const QStringView text = nextLine(fileText, from, &next);
        from = next;
        ++line;
        const qsizetype firstComma = text.indexOf(u',');
        const qsizetype secondComma = firstComma < 0 ? -1 : text.indexOf(u',', firstComma + 1);
        const QStringView first = firstComma < 0 ? text : text.left(firstComma);
        const double start = parseSeconds(first, true, line);
        const QStringView second = firstComma < 0 ? QStringView()
                                   : secondComma < 0 ? text.mid(firstComma + 1)
                                                     : text.mid(firstComma + 1, secondComma - firstComma - 1);
        const double end = parseSeconds(second, firstComma >= 0, line);

        WordSegment segment;
        segment.word = secondComma < 0 ? QString() : text.mid(secondComma + 1).toString();
        segment.startMillis = toMillis(start);
        segment.endMillis = toMillis(end);
        segment.startOffset = words.m_text.size();
        segment.endOffset = segment.startOffset + segment.word.size();
        words.m_text += segment.word;
        words.m_segments.push_back(std::move(segment));
    }

    // The second index: words grouped by the second they start in, file order within.
    const auto secondOf = [&words](int index) {
        return qint64(std::floor(double(words.m_segments[size_t(index)].startMillis) / 1000.0));
    };
    std::vector<int> &order = words.m_bySecondOrder;
    order.resize(words.m_segments.size());
    std::iota(order.begin(), order.end(), 0);
    const bool inOrder = std::is_sorted(order.begin(), order.end(),
                                        [&](int a, int b) { return secondOf(a) < secondOf(b); });
    if (!inOrder)
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return secondOf(a) < secondOf(b); });
    words.m_bySecond.reserve(qsizetype(order.size() / 2));
    for (int i = 0; i < int(order.size());) {
        const qint64 second = secondOf(order[size_t(i)]);
        int j = i + 1;
        while (j < int(order.size()) && secondOf(order[size_t(j)]) == second)
            ++j;
        words.m_bySecond.insert(second, SecondRange{i, j - i});
        i = j;
    }
    return words;
}

QList<int> TranscriptWords::applyHighlights(const QList<std::shared_ptr<Highlight>> &highlights)
{
    std::vector<const DurationHighlight *> spans;
    for (const auto &highlight : highlights) {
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
    const auto after = std::upper_bound(m_segments.begin(), m_segments.end(), offset,
                                        [](qint64 value, const WordSegment &segment) {
                                            return value < segment.startOffset;
                                        });
    return after == m_segments.begin() ? -1 : int(after - m_segments.begin()) - 1;
}

int TranscriptWords::getSelectionSegment(qint64 shownOffset, std::optional<qint64> anchorAt) const
{
    if (anchorAt && shownOffset >= *anchorAt)
        shownOffset -= 1;
    return segmentAtOffset(shownOffset);
}
