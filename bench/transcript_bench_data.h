#pragma once

#include "models/highlight.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <memory>

class TranscriptWords;

// The data bench_transcript measures: a generated ten-hour transcript and highlights on it.
namespace TranscriptBenchData {

constexpr int kWords = 100000;
constexpr int kHighlights = 200;

// "start,end, word" lines over ten hours: words of 300 ms, sentences of 8 to 20 words,
// a pause after every third sentence.
QByteArray tenHourTranscript();
// kHighlights spans of five words each, spread over the book.
QList<std::shared_ptr<Highlight>> highlights(const TranscriptWords &words);

// What the transcript does on every redraw in the re-parse-per-redraw approach, on the same data:
// decode and split the file into lines again, parse them with the highlights, build the
// runs of the whole text (the current word bold behind its anchor), and lay the whole
// text out at the view's width. Returns the laid-out height, so nothing is optimised away.
double reparsingRedraw(const QByteArray &file, const QList<std::shared_ptr<Highlight>> &highlights, int current,
                       const QColor &colour, double width);

// The same runs, as one rich text for a single text item.
QString wholeTextHtml(const TranscriptWords &words, int current, const QColor &colour);

} // namespace TranscriptBenchData
