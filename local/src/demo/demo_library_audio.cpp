/*
 * Speaks a text with espeak-ng, works out when each word sounds, and makes a tagged MP3 and a
 * transcript from it. speak() handles one paragraph at a time: the callback gathers samples and
 * boundaries, then the loop over the boundaries cuts the text into timed pieces. make() writes the
 * samples as WAV, runs lame on it, tags the result and reads it back. Failures travel in the error
 * fields, and make() stops at the first one.
 */
#include "demo_library_audio.h"

#include "letter_to_sound.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <espeak-ng/speak_lib.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <cstdlib>
#include <mutex>

namespace {

constexpr int kParagraphPauseMillis = 500;
constexpr int kSilenceLevel = 400;  // |sample| below this is silence
constexpr int kMinWordMillis = 60;

// sample counts from the start of the paragraph; speak() adds the paragraph's own offset.
struct Boundary
{
    int textStart = -1; // 0-based character of a word; -1 for a clause end
    int textLength = 0;
    qint64 sample = 0;
};

struct Synthesis
{
    QList<qint16> samples;
    QList<Boundary> boundaries;
};

// espeak-ng calls this repeatedly during one paragraph; user_data is the Synthesis given to
// espeak_Synth. Returning 0 goes on, 1 stops. wav is null on the closing call, whose events are
// still read.
int collect(short *wav, int count, espeak_EVENT *events)
{
    auto *out = static_cast<Synthesis *>(events->user_data);
    if (!out)
        return 1;
    if (wav && count > 0)
        out->samples.append(QList<qint16>(wav, wav + count));
    for (espeak_EVENT *e = events; e->type != espeakEVENT_LIST_TERMINATED; ++e) {
        if (e->type == espeakEVENT_WORD && e->length > 0)
            out->boundaries.append({e->text_position - 1, e->length, e->sample});
        else if (e->type == espeakEVENT_END || e->type == espeakEVENT_MSG_TERMINATED)
            out->boundaries.append({-1, 0, e->sample});
    }
    return 0;
}

// 64 bits matter here: at 22050 samples a second, sample * 1000 passes the signed 32-bit range
// after about 97 seconds.
qint64 millis(qint64 sample, int rate)
{
    return sample * 1000 / rate;
}

// The end of a word starting at `start` whose sound lasts at most until `limit`.
qint64 soundEnd(const QList<qint16> &samples, qint64 start, qint64 limit, int rate)
{
    const qint64 floor = start + qint64(rate) * kMinWordMillis / 1000;
    qint64 end = std::min<qint64>(limit, samples.size());
    while (end > floor && std::abs(int(samples.at(end - 1))) < kSilenceLevel)
        --end;
    // Lets limit win over the minimum: with start 1000, floor 2323 and limit 1500 the word ends at
    // 1500 and does not run into the next.
    return std::max(end, std::min(floor, limit));
}

QByteArray wav(const QList<qint16> &samples, int rate)
{
    QByteArray out;
    auto u32 = [&](quint32 v) { out.append(reinterpret_cast<const char *>(&(v = qToLittleEndian(v))), 4); };
    auto u16 = [&](quint16 v) { out.append(reinterpret_cast<const char *>(&(v = qToLittleEndian(v))), 2); };
    const quint32 dataBytes = quint32(samples.size() * 2);
    out += "RIFF";
    // RIFF's size leaves out its own first 8 bytes: 44 header bytes less 8 is 36.
    u32(36 + dataBytes);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(quint32(rate));
    u32(quint32(rate * 2));
    u16(2);
    u16(16);
    out += "data";
    u32(dataBytes);
    for (qint16 sample : samples)
        u16(quint16(sample));
    return out;
}

TagLib::String tagText(const QString &text)
{
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

} // namespace

namespace DemoAudio {

Speech speak(const QString &text)
{
    std::lock_guard lock(LetterToSound::engineLock()); // espeak-ng keeps global state
    Speech speech;
    speech.sampleRate = LetterToSound::startEngine();
    if (speech.sampleRate <= 0) {
        speech.error = QStringLiteral("espeak-ng cannot start (is espeak-ng-data installed?)");
        return speech;
    }
    espeak_SetSynthCallback(collect);
    if (espeak_SetVoiceByName("en-us") != EE_OK && espeak_SetVoiceByName("en") != EE_OK) {
        speech.error = QStringLiteral("espeak-ng has no English voice");
        return speech;
    }
    espeak_SetParameter(espeakRATE, 165, 0);

    const QStringList paragraphs = text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    for (const QString &raw : paragraphs) {
        // Event positions refer to the string that is spoken, so the pieces below must be cut from
        // this one and not from raw.
        const QString paragraph = raw.simplified();
        if (paragraph.isEmpty())
            continue;
        Synthesis synthesis;
        const QByteArray utf8 = paragraph.toUtf8();
        if (espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                         &synthesis) != EE_OK) {
            speech.error = QStringLiteral("espeak-ng failed to speak");
            break;
        }
        // Waits for the callbacks, which write to the local synthesis; it must be complete before
        // it is read.
        espeak_Synchronize();
        const qint64 base = speech.samples.size();
        synthesis.boundaries.append({-1, 0, synthesis.samples.size()});
        int pieceEnd = 0; // text before this belongs to earlier words
        for (qsizetype i = 0; i < synthesis.boundaries.size(); ++i) {
            const Boundary &word = synthesis.boundaries.at(i);
            // Passes over clause ends (-1) and words inside text already handed out.
            if (word.textStart < pieceEnd || word.textStart >= paragraph.size())
                continue;
            qint64 limit = synthesis.samples.size();
            int nextWordStart = int(paragraph.size());
            for (qsizetype j = i + 1; j < synthesis.boundaries.size(); ++j) {
                const Boundary &next = synthesis.boundaries.at(j);
                // Skips boundaries at the same sample, which would give the word no length.
                if (next.sample > word.sample) {
                    limit = std::min(limit, next.sample);
                    break;
                }
            }
            // Looks for the next word in the text, not in time; its start ends the piece. If
            // "well-known" is reported as two words, the first takes "well-" and the second
            // "known".
            for (qsizetype j = i + 1; j < synthesis.boundaries.size(); ++j) {
                if (synthesis.boundaries.at(j).textStart >= word.textStart + word.textLength) {
                    nextWordStart = synthesis.boundaries.at(j).textStart;
                    break;
                }
            }
            int end = std::min<int>(word.textStart + word.textLength, int(paragraph.size()));
            // Takes in punctuation up to the next blank: "Hello, world" gives "Hello," and then "
            // world", since each piece starts where the last one ended.
            while (end < paragraph.size() && end < nextWordStart && !paragraph.at(end).isSpace())
                ++end;
            QString piece = paragraph.mid(pieceEnd, end - pieceEnd);
            // A paragraph break leaves no character in paragraph, so the first word after one gets
            // its blank here.
            if (pieceEnd == 0 && !speech.words.isEmpty())
                piece.prepend(u' ');
            pieceEnd = end;
            const qint64 start = base + word.sample;
            const qint64 stop = base + soundEnd(synthesis.samples, word.sample, limit, speech.sampleRate);
            speech.words.append({millis(start, speech.sampleRate), millis(stop, speech.sampleRate), piece});
        }
        if (pieceEnd < paragraph.size() && !speech.words.isEmpty())
            speech.words.last().text += paragraph.mid(pieceEnd);
        speech.samples += synthesis.samples;
        // The pause also counts in the next paragraph's base, so its times stay in step with the
        // audio.
        speech.samples += QList<qint16>(speech.sampleRate * kParagraphPauseMillis / 1000, 0);
    }
    // The callback is part of the engine's global state, so it is cleared while the lock is still
    // held.
    espeak_SetSynthCallback(nullptr);
    if (speech.words.isEmpty() && speech.error.isEmpty())
        speech.error = QStringLiteral("espeak-ng reported no words");
    return speech;
}

// The first two commas of a line separate the fields; the text comes last and may hold its own.
// 'g' drops trailing zeros: 1500 gives 1.5 and 2000 gives 2.
QByteArray transcript(const QList<TimedWord> &words)
{
    QStringList lines;
    for (const TimedWord &word : words) {
        lines.append(QString::number(word.startMillis / 1000.0, 'g', 12) + u',' +
                     QString::number(word.endMillis / 1000.0, 'g', 12) + u',' + word.text);
    }
    return lines.join(u'\n').toUtf8();
}

Audiobook make(const QString &text, const QString &title, const QString &artist, const QString &album,
               const QByteArray &coverPng)
{
    Audiobook book;
    const QString lame = QStandardPaths::findExecutable(QStringLiteral("lame"));
    if (lame.isEmpty()) {
        book.error = QStringLiteral("lame is not installed");
        return book;
    }
    const Speech speech = speak(text);
    if (!speech.error.isEmpty()) {
        book.error = speech.error;
        return book;
    }
    QTemporaryDir directory;
    const QString wavPath = directory.filePath(QStringLiteral("speech.wav"));
    const QString mp3Path = directory.filePath(QStringLiteral("speech.mp3"));
    QFile wavFile(wavPath);
    if (!directory.isValid() || !wavFile.open(QIODevice::WriteOnly) ||
        wavFile.write(wav(speech.samples, speech.sampleRate)) < 0) {
        book.error = QStringLiteral("cannot write the speech to a temporary file");
        return book;
    }
    // Flushes buffered samples, or lame could read a short file.
    wavFile.close();
    QProcess encoder;
    encoder.start(lame, {QStringLiteral("--quiet"), QStringLiteral("-m"), QStringLiteral("m"), QStringLiteral("-b"),
                         QStringLiteral("48"), wavPath, mp3Path});
    // The wait also fails when lame cannot start or takes over two minutes; kill() then ends one
    // still running.
    if (!encoder.waitForFinished(120000) || encoder.exitStatus() != QProcess::NormalExit || encoder.exitCode() != 0) {
        encoder.kill();
        book.error = QStringLiteral("lame failed: %1").arg(QString::fromLocal8Bit(encoder.readAllStandardError()));
        return book;
    }
    {
        // The enclosing block closes this file before it is read again below.
        TagLib::MPEG::File file(QFile::encodeName(mp3Path).constData());
        TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
        tag->setTitle(tagText(title));
        tag->setArtist(tagText(artist));
        tag->setAlbum(tagText(album));
        tag->setGenre(tagText(QStringLiteral("Audiobook")));
        // The tag takes ownership in addFrame, so there is no delete.
        auto *picture = new TagLib::ID3v2::AttachedPictureFrame;
        picture->setMimeType("image/png");
        picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        picture->setPicture(TagLib::ByteVector(coverPng.constData(), uint(coverPng.size())));
        tag->addFrame(picture);
        if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers)) {
            book.error = QStringLiteral("TagLib cannot tag the MP3");
            return book;
        }
    }
    QFile mp3(mp3Path);
    if (!mp3.open(QIODevice::ReadOnly)) {
        book.error = QStringLiteral("cannot read the MP3 lame made");
        return book;
    }
    // Results are set last, so a failed book has both byte arrays empty.
    book.mp3 = mp3.readAll();
    book.transcript = transcript(speech.words);
    return book;
}

} // namespace DemoAudio
