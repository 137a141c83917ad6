#include "speech_aligner.h"

#include "audio_decoder.h"
#include "letter_to_sound.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fsg_model.h>
#include <sphinxbase/glist.h>

#include <algorithm>
#include <cmath>

#ifndef KORVEL_SPEECH_MODEL_DIR
#define KORVEL_SPEECH_MODEL_DIR "/usr/share/pocketsphinx/model/en-us"
#endif

namespace {

constexpr int kRate = AudioDecoder::kSampleRate;
constexpr int kSamplesPerFrame = kRate / 100; // the model's 10 ms frames
constexpr qint64 kAlignWindow = 60LL * kRate;
constexpr qint64 kAlignOverlap = 15LL * kRate; // words ending here are placed again by the next window
constexpr qint64 kRecognitionWindow = 20LL * kRate;
constexpr qint64 kShortestWindow = 8LL * kRate;
constexpr qint64 kCutZone = 5LL * kRate; // where an utterance may end
constexpr qint64 kFeedBlock = kRate;                // samples per ps_process_raw call

// A dictionary word of the text and the text word it belongs to.
struct Token
{
    int word = 0;
    QByteArray form;
};

struct Placed
{
    qint64 start = 0; // samples from the start of the sound
    qint64 end = 0;
};

bool isFiller(const char *word)
{
    return !word || word[0] == '<' || word[0] == '[' || word[0] == '+' || word[0] == '\0';
}

QByteArray baseForm(const char *word)
{
    QByteArray form(word);
    const qsizetype paren = form.indexOf('(');
    return paren > 0 ? form.left(paren) : form;
}

// The sample at which to end an utterance: the middle of its quietest 30 ms within the
// last `zone` samples.
qint64 quietestCut(const std::vector<int16_t> &samples, qint64 zone)
{
    const qint64 length = qint64(samples.size());
    qint64 best = length;
    double quietest = -1;
    const qint64 span = 3 * kSamplesPerFrame;
    for (qint64 at = std::max<qint64>(0, length - zone); at + span <= length; at += kSamplesPerFrame) {
        double energy = 0;
        for (qint64 k = at; k < at + span; ++k)
            energy += double(samples[size_t(k)]) * double(samples[size_t(k)]);
        if (quietest < 0 || energy < quietest) {
            quietest = energy;
            best = at + span / 2;
        }
    }
    return best;
}

// The words in order as the decoder's search "align"; the search may end after any of them.
void setLinearGrammar(ps_decoder_t *ps, const QList<Token> &tokens)
{
    logmath_t *logmath = ps_get_logmath(ps);
    const int32 count = int32(tokens.size());
    fsg_model_t *fsg = fsg_model_init("align", logmath, 1.0, count + 1);
    fsg->start_state = 0;
    fsg->final_state = count;
    for (int32 i = 0; i < count; ++i) {
        fsg_model_trans_add(fsg, i, i + 1, 0, fsg_model_word_add(fsg, tokens.at(i).form.constData()));
        if (i > 0)
            fsg_model_null_trans_add(fsg, i, count, logmath_log(logmath, 1e-3));
    }
    // Pauses may come between words, and before and after them; nothing else: the noise
    // models would swallow words of a voice unlike the model's speakers.
    fsg_model_add_silence(fsg, "<sil>", -1, 0.005f);
    // The search follows null transitions only through their closure.
    glist_free(fsg_model_null_trans_closure(fsg, nullptr));
    const int set = ps_set_fsg(ps, "align", fsg);
    fsg_model_free(fsg);
    if (set < 0 || ps_set_search(ps, "align") < 0)
        throw TranscriptFailure(QStringLiteral("internal"), QStringLiteral("the text cannot be made a grammar"));
}

} // namespace

struct SpeechAligner::Decoder
{
    cmd_ln_t *config = nullptr;
    ps_decoder_t *ps = nullptr;
    bool lmReady = false;

    ~Decoder()
    {
        if (ps)
            ps_free(ps);
        if (config)
            cmd_ln_free_r(config);
    }

    // Feeds samples as one utterance; the words found, with frames counted from its start.
    struct Segment
    {
        QByteArray word;
        int startFrame = 0;
        int endFrame = 0;
    };
    QList<Segment> decode(const std::vector<int16_t> &samples, const Progress &keepGoing, double done)
    {
        // Frames are counted from the start of a stream: each utterance is one of its own.
        if (ps_start_stream(ps) < 0 || ps_start_utt(ps) < 0)
            throw TranscriptFailure(QStringLiteral("internal"), QStringLiteral("the speech decoder cannot start"));
        for (size_t at = 0; at < samples.size(); at += kFeedBlock) {
            const size_t count = std::min<size_t>(kFeedBlock, samples.size() - at);
            if (ps_process_raw(ps, samples.data() + at, count, FALSE, FALSE) < 0) {
                ps_end_utt(ps);
                throw TranscriptFailure(QStringLiteral("internal"), QStringLiteral("the speech decoder failed"));
            }
            if (keepGoing && !keepGoing(done)) {
                ps_end_utt(ps);
                throw TranscriptFailure(QStringLiteral("cancelled"), QStringLiteral("stopped"));
            }
        }
        ps_end_utt(ps);
        QList<Segment> out;
        int32 score = 0;
        if (!ps_get_hyp(ps, &score))
            return out;
        for (ps_seg_t *seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
            const char *word = ps_seg_word(seg);
            if (isFiller(word))
                continue;
            Segment segment;
            segment.word = baseForm(word);
            ps_seg_frames(seg, &segment.startFrame, &segment.endFrame);
            out.append(segment);
        }
        return out;
    }
};

SpeechAligner::SpeechAligner() : m_decoder(std::make_unique<Decoder>())
{
    const QString model = modelDirectory();
    const QByteArray hmm = QFile::encodeName(QDir(model).filePath(QStringLiteral("en-us")));
    const QByteArray dict = QFile::encodeName(QDir(model).filePath(QStringLiteral("cmudict-en-us.dict")));
    if (!QFileInfo::exists(QString::fromLocal8Bit(hmm)) || !QFileInfo::exists(QString::fromLocal8Bit(dict)))
        throw TranscriptFailure(QStringLiteral("internal"),
                                QStringLiteral("the speech model is not installed (pocketsphinx-en-us, %1)").arg(model));
    err_set_logfp(nullptr);
    m_decoder->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict", dict.constData(),
                                    "-remove_silence", "no", "-bestpath", "no", "-fsgusefiller", "no", nullptr);
    if (m_decoder->config)
        m_decoder->ps = ps_init(m_decoder->config);
    if (!m_decoder->ps)
        throw TranscriptFailure(QStringLiteral("internal"), QStringLiteral("the speech model cannot be loaded"));
}

SpeechAligner::~SpeechAligner() = default;

QString SpeechAligner::modelDirectory()
{
    const QString overridden = qEnvironmentVariable("KORVEL_SPEECH_MODEL");
    return overridden.isEmpty() ? QStringLiteral(KORVEL_SPEECH_MODEL_DIR) : overridden;
}

QList<TimedWord> SpeechAligner::align(AudioDecoder &audio, const QList<TextWord> &words, const Progress &progress)
{
    ps_decoder_t *ps = m_decoder->ps;
    // Wide beams (read when a grammar is set): a linear grammar cannot recover once the right
    // path is pruned, and they cost little here.
    cmd_ln_t *config = ps_get_config(ps);
    for (const char *beam : {"-beam", "-pbeam", "-wbeam"})
        cmd_ln_set_float_r(config, beam, 1e-80);

    // The dictionary words of the text, those the dictionary lacks given espeak-ng's sound.
    QList<Token> tokens;
    QSet<QByteArray> known;
    QSet<QByteArray> unsayable;
    QStringList missing;
    for (qsizetype i = 0; i < words.size(); ++i) {
        for (const QString &form : words.at(i).spoken) {
            const QByteArray utf8 = form.toUtf8();
            if (!known.contains(utf8)) {
                known.insert(utf8);
                if (char *phones = ps_lookup_word(ps, utf8.constData()))
                    ckd_free(phones);
                else
                    missing.append(form);
            }
            tokens.append({int(i), utf8});
        }
    }
    const QStringList missingPhones = LetterToSound::phones(missing);
    for (qsizetype i = 0; i < missing.size(); ++i) {
        const QByteArray word = missing.at(i).toUtf8();
        const QByteArray phones = missingPhones.value(i).toLatin1();
        if (phones.isEmpty() || ps_add_word(ps, word.constData(), phones.constData(), FALSE) < 0)
            unsayable.insert(word);
    }
    tokens.erase(std::remove_if(tokens.begin(), tokens.end(),
                                [&](const Token &token) { return unsayable.contains(token.form); }),
                 tokens.end());

    SampleWindow window(audio);
    const qint64 declared = audio.declaredSamples();
    // Words per sample, from the whole book; the windows take half as many again and more.
    const double rate = declared > 0 ? std::clamp(double(tokens.size()) / double(declared), 0.5 / kRate, 6.0 / kRate)
                                     : 3.0 / kRate;
    QList<std::optional<Placed>> placed(tokens.size());
    qint64 from = 0;
    qsizetype next = 0;
    const auto share = [&](qint64 sample) { return declared > 0 ? std::min(1.0, double(sample) / double(declared)) : 0.0; };
    qint64 length = kAlignWindow;
    while (next < tokens.size()) {
        std::vector<int16_t> samples = window.slice(from, from + length);
        if (samples.empty())
            break;
        const bool last = window.endsBefore(from + length);
        // A window ends in the quietest moment of its last seconds: a grammar path can only
        // end between words, so a window cut inside one would match nothing.
        if (!last)
            samples.resize(size_t(quietestCut(samples, std::min(kCutZone, length / 4))));
        const qint64 to = from + qint64(samples.size());
        const qsizetype remaining = tokens.size() - next;
        qsizetype count = std::min<qsizetype>(remaining, qsizetype(std::ceil(double(samples.size()) * rate * 1.5)) + 30);
        QList<Decoder::Segment> segments;
        while (true) {
            setLinearGrammar(ps, tokens.mid(next, count));
            segments = m_decoder->decode(samples, progress, share(from));
            // Every word used before the window ended: the window holds more than was
            // expected, so it is searched again with more words.
            if (segments.size() >= count && count < remaining && !last) {
                count = std::min<qsizetype>(remaining, count * 2);
                continue;
            }
            break;
        }
        qsizetype keep = 0;
        qint64 end = from;
        for (qsizetype i = 0; i < segments.size(); ++i) {
            const Decoder::Segment &segment = segments.at(i);
            if (segment.word != tokens.at(next + i).form)
                break; // never expected from a linear grammar; what follows is not trusted
            const qint64 start = from + qint64(segment.startFrame) * kSamplesPerFrame;
            const qint64 stop = from + qint64(segment.endFrame + 1) * kSamplesPerFrame;
            if (!last && stop > to - kAlignOverlap && keep > 0)
                break;
            placed[next + i] = Placed{start, stop};
            end = stop;
            ++keep;
        }
        if (keep > 0) {
            next += keep;
            from = end;
            length = kAlignWindow;
        } else if (length > kShortestWindow) {
            length /= 2; // nothing matched: a shorter piece may
        } else if (last) {
            break;
        } else {
            from += kShortestWindow / 2; // nothing of the text here (music, noise): passed over
            length = kAlignWindow;
        }
        window.drop(from);
        if (progress && !progress(share(from)))
            throw TranscriptFailure(QStringLiteral("cancelled"), QStringLiteral("stopped"));
    }

    // Text words from their dictionary words; words never placed share the time between
    // their neighbours.
    QList<TimedWord> out;
    out.reserve(words.size());
    QList<bool> wordPlaced(words.size(), false);
    for (const TextWord &word : words)
        out.append({0, 0, word.display});
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (!placed.at(i))
            continue;
        TimedWord &word = out[tokens.at(i).word];
        const qint64 start = placed.at(i)->start * 1000 / kRate;
        const qint64 stop = placed.at(i)->end * 1000 / kRate;
        if (!wordPlaced.at(tokens.at(i).word)) {
            word.startMillis = start;
            wordPlaced[tokens.at(i).word] = true;
        }
        word.endMillis = stop;
    }
    const qint64 soundEnd = std::max(window.decodedEnd(), declared) * 1000 / kRate;
    qsizetype i = 0;
    while (i < out.size()) {
        if (wordPlaced.at(i)) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < out.size() && !wordPlaced.at(j))
            ++j;
        const qint64 gapStart = i > 0 ? out.at(i - 1).endMillis : 0;
        const qint64 gapEnd = j < out.size() ? out.at(j).startMillis : std::max(soundEnd, gapStart);
        const double step = double(gapEnd - gapStart) / double(j - i);
        for (qsizetype k = i; k < j; ++k) {
            out[k].startMillis = gapStart + qint64(step * double(k - i));
            out[k].endMillis = gapStart + qint64(step * double(k - i + 1));
        }
        i = j;
    }
    return out;
}

QList<TimedWord> SpeechAligner::recognize(AudioDecoder &audio, const Progress &progress)
{
    ps_decoder_t *ps = m_decoder->ps;
    if (!m_decoder->lmReady) {
        // The usual beams for free recognition: the wide ones of alignment would make it slow.
        cmd_ln_t *config = ps_get_config(ps);
        cmd_ln_set_float_r(config, "-beam", 1e-48);
        cmd_ln_set_float_r(config, "-pbeam", 1e-48);
        cmd_ln_set_float_r(config, "-wbeam", 7e-29);
        const QByteArray lm = QFile::encodeName(QDir(modelDirectory()).filePath(QStringLiteral("en-us.lm.bin")));
        if (ps_set_lm_file(ps, "lm", lm.constData()) < 0)
            throw TranscriptFailure(QStringLiteral("internal"), QStringLiteral("the language model cannot be loaded"));
        m_decoder->lmReady = true;
    }
    if (ps_set_search(ps, "lm") < 0)
        throw TranscriptFailure(QStringLiteral("internal"), QStringLiteral("the language model cannot be used"));

    SampleWindow window(audio);
    const qint64 declared = audio.declaredSamples();
    QList<TimedWord> out;
    qint64 from = 0;
    while (true) {
        std::vector<int16_t> samples = window.slice(from, from + kRecognitionWindow);
        if (samples.empty())
            break;
        qint64 length = qint64(samples.size());
        if (!window.endsBefore(from + kRecognitionWindow)) {
            // End the utterance at the quietest moment of its last seconds.
            length = quietestCut(samples, kCutZone);
            samples.resize(size_t(length));
        }
        const double done = declared > 0 ? std::min(1.0, double(from) / double(declared)) : 0.0;
        for (const Decoder::Segment &segment : m_decoder->decode(samples, progress, done)) {
            const QString text = QString::fromUtf8(segment.word);
            out.append({(from + qint64(segment.startFrame) * kSamplesPerFrame) * 1000 / kRate,
                        (from + qint64(segment.endFrame + 1) * kSamplesPerFrame) * 1000 / kRate,
                        out.isEmpty() ? text : u' ' + text});
        }
        from += length;
        window.drop(from);
        if (progress && !progress(declared > 0 ? std::min(1.0, double(from) / double(declared)) : 0.0))
            throw TranscriptFailure(QStringLiteral("cancelled"), QStringLiteral("stopped"));
    }
    if (out.isEmpty())
        throw TranscriptFailure(QStringLiteral("no-speech"), QStringLiteral("no speech was recognised in the audio"));
    return out;
}
