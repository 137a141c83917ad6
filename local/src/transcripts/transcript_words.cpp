/*
 * Turns text into words that can be matched with speech, and timed words into the transcript file.
 * split() cuts paragraphs at blanks and asks spokenForms() what each piece sounds like;
 * fileContent() writes the words once they have times. The functions share no state.
 */
#include "transcript_words.h"

namespace {

bool isWordCharacter(QChar c)
{
    // Non-spacing marks count, so an accent stored as its own character does not cut a word in
    // two.
    return c.isLetterOrNumber() || c.category() == QChar::Mark_NonSpacing;
}

} // namespace

namespace TranscriptWords {

QStringList spokenForms(const QString &piece)
{
    QString folded = piece;
    folded.replace(QChar(0x2019), u'\'').replace(QChar(0x2018), u'\'').replace(QChar(0x02BC), u'\'');
    QStringList forms;
    QString current;
    // Strips quote marks at the edges but keeps inner apostrophes: "'Don't'" gives "don't", and a
    // lone "'" gives nothing.
    const auto finish = [&] {
        while (current.startsWith(u'\''))
            current.remove(0, 1);
        while (current.endsWith(u'\''))
            current.chop(1);
        if (!current.isEmpty())
            forms.append(current.toLower());
        current.clear();
    };
    for (const QChar c : folded) {
        if (isWordCharacter(c) || c == u'\'')
            current += c;
        else
            finish();
    }
    finish();
    return forms;
}

QList<TextWord> split(const QStringList &paragraphs)
{
    QList<TextWord> words;
    QString leading; // pieces with nothing to say before the first word
    for (const QString &paragraph : paragraphs) {
        for (const QString &piece : paragraph.split(u' ', Qt::SkipEmptyParts)) {
            const QStringList spoken = spokenForms(piece);
            if (spoken.isEmpty()) {
                if (words.isEmpty())
                    leading += piece + u' ';
                else
                    words.last().display += u' ' + piece;
                continue;
            }
            const QString display = (words.isEmpty() ? leading : QStringLiteral(" ")) + piece;
            words.append({display, spoken});
        }
    }
    // Text of dashes alone still yields one entry, with an empty spoken list.
    if (words.isEmpty() && !leading.isEmpty())
        words.append({leading.trimmed(), {}});
    return words;
}

QByteArray fileContent(const QList<TimedWord> &words)
{
    QStringList lines;
    lines.reserve(words.size());
    for (const TimedWord &word : words) {
        QString text = word.text;
        // A line break inside a word would split its record.
        text.replace(u'\r', u' ').replace(u'\n', u' ');
        lines.append(QString::number(word.startMillis / 1000.0, 'g', 12) + u',' +
                     QString::number(word.endMillis / 1000.0, 'g', 12) + u',' + text);
    }
    return lines.join(u'\n').toUtf8();
}

} // namespace TranscriptWords
