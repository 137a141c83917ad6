/*
 * Builds a synthetic timed transcript, evenly spaced highlights on it, and one full redraw from
 * raw bytes to laid-out text. The transcript is pure arithmetic, so each run yields the same
 * bytes. A redraw decodes and parses those bytes, applies the highlights, turns the words into
 * HTML through wholeTextHtml, and has a QTextDocument lay it out. Nothing is kept between redraws
 * except a compiled regular expression.
 */
#include "transcript_bench_data.h"

#include "core/clock.h"
#include "models/word_segment.h"

#include <QAbstractTextDocumentLayout>
#include <QRegularExpression>
#include <QTextDocument>

namespace TranscriptBenchData {

QByteArray tenHourTranscript()
{
    // The first lines come out as "0.00,0.30,The" and "0.36,0.66, of": every word but the first
    // carries its own leading space, so joining the words gives readable text.
    static const QStringList vocabulary =
        QStringLiteral("the a reader listens to every word of this long book while the voice goes on and on "
                       "through chapters about rivers mountains cities people stories and quiet evenings at home "
                       "with tea light rain distant trains old letters")
            .split(u' ');
    QByteArray out;
    out.reserve(kWords * 28);
    double at = 0.0;
    int sentence = 0;
    int inSentence = 0;
    int sentenceLength = 12;
    for (int i = 0; i < kWords; ++i) {
        // The i / 13 term shifts the walk by one every 13 words, so sentences do not simply repeat
        // the vocabulary's cycle.
        QString word = vocabulary.at((i * 7 + i / 13) % vocabulary.size());
        if (inSentence == 0)
            word[0] = word.at(0).toUpper();
        const bool last = ++inSentence == sentenceLength;
        if (last)
            word += u'.';
        out += QByteArray::number(at, 'f', 2) + ',' + QByteArray::number(at + 0.3, 'f', 2) + ',' +
               (i == 0 ? QByteArray() : QByteArrayLiteral(" ")) + word.toUtf8() + '\n';
        // 300 ms of word plus 60 ms of gap: 100000 steps of 0.36 s make 36000 s, ten hours before
        // the pauses are added.
        at += 0.36;
        if (last) {
            inSentence = 0;
            // Uses the count before it is incremented, so lengths run 12, 8, 13, 18, 10 and stay
            // within 8 to 20.
            sentenceLength = 8 + (sentence * 5) % 13;
            if (++sentence % 3 == 0)
                at += 0.8;
        }
    }
    return out;
}

QList<std::shared_ptr<Highlight>> highlights(const TranscriptWords &words)
{
    QList<std::shared_ptr<Highlight>> out;
    const QDateTime base = QDateTime::currentDateTime();
    for (int i = 0; i < kHighlights; ++i) {
        // With 100000 words the step is 500, giving first words 17, 517, up to 99517. The list
        // must not be empty, since its size is the divisor.
        const int first = (i * (words.size() / kHighlights) + 17) % words.size();
        const int last = std::min(first + 4, words.size() - 1);
        out.append(DurationHighlight::create(QStringLiteral("A"), QStringLiteral("book.mp3"), QStringLiteral("T"),
                                             words.at(first).startMillis, words.at(last).endMillis,
                                             QStringLiteral("text"), FixedClock(base.addSecs(i))));
    }
    return out;
}

QString wholeTextHtml(const TranscriptWords &words, int current, const QColor &colour)
{
    const QString background = QStringLiteral("rgba(%1,%2,%3,0.50)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
    QString out = QStringLiteral("<div style=\"white-space:pre-wrap\">");
    QString buffer;
    bool previous = false;
    // Flushes the buffered run; an empty buffer adds nothing, so calling it twice in a row is
    // harmless.
    const auto close = [&](bool highlighted) {
        if (buffer.isEmpty())
            return;
        // The two-argument arg() substitutes in one pass, so a "%1" inside the words is left as
        // text.
        out += highlighted ? QStringLiteral("<span style=\"background-color:%1\">%2</span>").arg(background, buffer)
                           : buffer;
        buffer.clear();
    };
    for (int i = 0; i < words.size(); ++i) {
        const WordSegment &segment = words.at(i);
        const bool highlighted = segment.coveringHighlight.has_value();
        if (i == current) {
            // The current word ends the run before it and gets no background, even when a
            // highlight covers it.
            close(previous);
            out += QChar(0x200B) + QStringLiteral("<b>%1</b>").arg(segment.word.toHtmlEscaped());
        } else {
            if (highlighted != previous)
                close(previous);
            buffer += segment.word.toHtmlEscaped();
        }
        previous = highlighted;
    }
    close(previous);
    return out + QStringLiteral("</div>");
}

double reparsingRedraw(const QByteArray &file, const QList<std::shared_ptr<Highlight>> &highlights, int current,
                       const QColor &colour, double width)
{
    // "\r\n" comes first so that a Windows line end counts as one break, not two.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    const QString text = QString::fromUtf8(file);
    const QStringList lines = text.split(lineEnd, Qt::SkipEmptyParts); // read as lines, as it is asked for
    TranscriptWords words = TranscriptWords::parse(text);
    // -1 marks a parse whose word count differs from the non-empty lines, so a broken run is not
    // taken for a height.
    if (words.size() != lines.size())
        return -1;
    words.applyHighlights(highlights);
    QTextDocument document;
    document.setTextWidth(width);
    document.setHtml(wholeTextHtml(words, current, colour));
    return document.documentLayout()->documentSize().height();
}

} // namespace TranscriptBenchData
