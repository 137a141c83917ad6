#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace DemoAudio {

struct TimedWord
{
    qint64 startMillis = 0;
    qint64 endMillis = 0;
    QString text; // with the blank before it (none for the first word) and its punctuation
};

struct Speech
{
    QList<qint16> samples; // mono, 16 bit
    int sampleRate = 0;
    QList<TimedWord> words;
    QString error; // set when espeak-ng could not speak
};

struct Audiobook
{
    QByteArray mp3;
    QByteArray transcript;
    QString error; // set when nothing was made
};

// Speaks the paragraphs (separated by blank lines) with libespeak-ng, half a second of
// silence after each; every word's start is espeak-ng's own word event, its end the next
// word or clause boundary less the trailing silence. Words joined give the text with its
// white space made single blanks.
Speech speak(const QString &text);

// The transcript file: one "start,end,word" line per word, seconds in shortest decimal form
// ("1.5,1.9, Hello,"), lines separated by "\n" with none after the last.
QByteArray transcript(const QList<TimedWord> &words);

// speak(), then MP3 by lame (spawned) and ID3v2 title, artist, album and front cover by
// TagLib.
Audiobook make(const QString &text, const QString &title, const QString &artist, const QString &album,
               const QByteArray &coverPng);

} // namespace DemoAudio
