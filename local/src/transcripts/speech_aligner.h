#pragma once

#include "transcript_words.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

class AudioDecoder;

// Why a transcript could not be made; code is one of the names the bucket reports
// ("unreadable-audio", "no-speech", "internal", ...).
class TranscriptFailure : public std::runtime_error
{
public:
    TranscriptFailure(QString code, const QString &message)
        : std::runtime_error(message.toStdString()), m_code(std::move(code))
    {
    }
    QString code() const { return m_code; }
    QString message() const { return QString::fromStdString(what()); }

private:
    QString m_code;
};

// Words in time from speech, with PocketSphinx and the US English model Debian ships
// (pocketsphinx-en-us): the model's directory is compiled in, KORVEL_SPEECH_MODEL overrides
// it.
//
// align(): the known words of a text are placed on the audio, a window of about a minute at
// a time, each window searched with a linear grammar of the words expected in it (any
// prefix of them may end the window, silences and breaths may come between them). Words
// that end in the last part of a window are placed again by the next window, which starts
// where the last kept word ended, so times only move forward. Pronunciations come from the
// model's dictionary, and from espeak-ng's rules for the words it lacks.
//
// recognize(): free recognition with the model's own language model, the audio cut into
// utterances of at most 20 s at its quietest moments.
//
// Both call `progress` with the share of the audio done (0..1) after each window; when it
// answers false the work stops and TranscriptFailure("cancelled") is thrown.
class SpeechAligner
{
public:
    using Progress = std::function<bool(double)>;

    SpeechAligner(); // throws TranscriptFailure("internal") when the model cannot be loaded
    ~SpeechAligner();
    SpeechAligner(const SpeechAligner &) = delete;
    SpeechAligner &operator=(const SpeechAligner &) = delete;

    static QString modelDirectory();

    // One timed word per text word, in order, with the text's display form.
    QList<TimedWord> align(AudioDecoder &audio, const QList<TextWord> &words, const Progress &progress);
    QList<TimedWord> recognize(AudioDecoder &audio, const Progress &progress);

private:
    struct Decoder;
    std::unique_ptr<Decoder> m_decoder;
};
