#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One word of a transcript as it is shown, and the words of the speech model it is said as.
struct TextWord
{
    QString display;    // with the blank before it (none for the first word) and its punctuation
    QStringList spoken; // lower-case dictionary forms: "well-known," gives "well" and "known"
};

// A word placed in time.
struct TimedWord
{
    qint64 startMillis = 0;
    qint64 endMillis = 0;
    QString text; // as shown, with its blank
};

namespace TranscriptWords {

// The words of the paragraphs (each one white-space separated piece of text); pieces with
// nothing to say (a dash, an ellipsis) stay with the word before them, or the one after
// them at the start.
QList<TextWord> split(const QStringList &paragraphs);
// The dictionary forms of one piece of text ("Don’t," gives "don't").
QStringList spokenForms(const QString &piece);

// The transcript file: one "start,end,word" line per word, seconds in shortest decimal form
// ("1.5,1.9, Hello,"), lines separated by "\n" with none after the last.
QByteArray fileContent(const QList<TimedWord> &words);

} // namespace TranscriptWords
