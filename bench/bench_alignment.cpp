// Read-along alignment of a ten-minute audiobook: korvel-local's aligner places the words of
// the book's text on its MP3, as a transcript job does (MP3 decoded, PocketSphinx with the
// US English model, words in windows). The book is the demo guide and narration spoken by
// espeak-ng (then again in another order until it lasts ten minutes), encoded by lame.
//   speed: alignment wall time against the audio's own duration (target: below it, i.e.
//     ratio < 1, on this 2-core machine);
//   accuracy: share of words whose start is within 150 ms of espeak-ng's word event.
#include "audio_decoder.h"
#include "demo_library.h"
#include "demo_library_audio.h"
#include "speech_aligner.h"
#include "transcript_words.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

namespace {

constexpr double kMinimumSeconds = 600;
constexpr qint64 kToleranceMillis = 150;

QStringList sentencesOf(const QString &text)
{
    static const QRegularExpression end(QStringLiteral("(?<=[.!?])\\s+"));
    QStringList out;
    for (const QString &sentence : text.simplified().split(end, Qt::SkipEmptyParts))
        out.append(sentence);
    return out;
}

// Paragraphs of about five sentences: the guide, the narration, then the same sentences
// shuffled, until about `words` words.
QStringList bookText(int words)
{
    QStringList sentences;
    const DemoGuide guide = DemoGuide::bundled();
    for (const DemoGuide::Chapter &chapter : guide.chapters) {
        for (const DemoGuide::Block &block : chapter.blocks)
            if (block.figure.isEmpty())
                sentences += sentencesOf(block.text);
        for (const DemoGuide::Section &section : chapter.sections)
            for (const DemoGuide::Block &block : section.blocks)
                if (block.figure.isEmpty())
                    sentences += sentencesOf(block.text);
    }
    sentences += sentencesOf(DemoGuide::narration());
    QStringList chosen;
    int count = 0;
    QRandomGenerator random(7);
    QStringList pool = sentences;
    while (count < words) {
        if (pool.isEmpty()) {
            pool = sentences;
            std::shuffle(pool.begin(), pool.end(), random);
        }
        const QString sentence = pool.takeFirst();
        chosen.append(sentence);
        count += int(sentence.split(u' ', Qt::SkipEmptyParts).size());
    }
    QStringList paragraphs;
    for (qsizetype i = 0; i < chosen.size(); i += 5)
        paragraphs.append(chosen.mid(i, 5).join(u' '));
    return paragraphs;
}

QList<TimedWord> transcriptWords(const QByteArray &file)
{
    QList<TimedWord> out;
    for (const QByteArray &line : file.split('\n')) {
        const QList<QByteArray> fields = line.split(',');
        if (fields.size() < 3)
            continue;
        out.append({qint64(fields[0].toDouble() * 1000), qint64(fields[1].toDouble() * 1000),
                    QString::fromUtf8(line.mid(fields[0].size() + fields[1].size() + 2))});
    }
    return out;
}

double cpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A first argument asks for a shorter book (a quick look; it cannot pass).
    int words = argc > 1 ? std::max(20, QString::fromLocal8Bit(argv[1]).toInt()) : 1750;
    DemoAudio::Audiobook book;
    QStringList paragraphs;
    double seconds = 0;
    for (int attempt = 0; attempt < 3 && (attempt == 0 || (argc <= 1 && seconds < kMinimumSeconds));
         ++attempt, words += 300) {
        paragraphs = bookText(words);
        book = DemoAudio::make(paragraphs.join(QStringLiteral("\n\n")), QStringLiteral("Bench"),
                               QStringLiteral("Bench"), QStringLiteral("Bench"), QByteArray());
        if (!book.error.isEmpty()) {
            std::printf("cannot make the audiobook: %s\nMISS\n", qPrintable(book.error));
            return 1;
        }
        const QList<TimedWord> spoken = transcriptWords(book.transcript);
        seconds = spoken.isEmpty() ? 0 : spoken.last().endMillis / 1000.0 + 0.5;
    }
    QTemporaryDir directory;
    const QString mp3 = directory.filePath(QStringLiteral("book.mp3"));
    QFile file(mp3);
    if (!file.open(QIODevice::WriteOnly) || file.write(book.mp3) != book.mp3.size()) {
        std::printf("cannot write the MP3\nMISS\n");
        return 1;
    }
    file.close();
    const QList<TimedWord> expected = transcriptWords(book.transcript);

    QElapsedTimer timer;
    timer.start();
    const double cpuStart = cpuSeconds();
    QList<TimedWord> aligned;
    try {
        AudioDecoder audio;
        if (!audio.open(mp3)) {
            std::printf("cannot decode the MP3: %s\nMISS\n", qPrintable(audio.error()));
            return 1;
        }
        seconds = double(audio.declaredSamples()) / AudioDecoder::kSampleRate;
        SpeechAligner aligner;
        aligned = aligner.align(audio, TranscriptWords::split(paragraphs), {});
    } catch (const std::exception &e) {
        std::printf("alignment failed: %s\nMISS\n", e.what());
        return 1;
    }
    const double wall = double(timer.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuStart;

    // Words are paired by where their text starts in the whole text: espeak-ng may cut a
    // piece of text ("e-book") into two words where the transcript keeps one.
    const auto offsets = [](const QList<TimedWord> &list) {
        QHash<qsizetype, qsizetype> byOffset;
        qsizetype offset = 0;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString &text = list.at(i).text;
            qsizetype lead = 0;
            while (lead < text.size() && text.at(lead).isSpace())
                ++lead;
            byOffset.insert(offset + lead, i);
            offset += text.size();
        }
        return byOffset;
    };
    const QHash<qsizetype, qsizetype> alignedAt = offsets(aligned);
    const QHash<qsizetype, qsizetype> expectedAt = offsets(expected);
    int close = 0;
    int paired = 0;
    double bias = 0;
    for (auto it = expectedAt.begin(); it != expectedAt.end(); ++it) {
        const auto match = alignedAt.find(it.key());
        if (match == alignedAt.end())
            continue;
        ++paired;
        bias += double(aligned.at(*match).startMillis - expected.at(*it).startMillis);
        if (std::abs(aligned.at(*match).startMillis - expected.at(*it).startMillis) <= kToleranceMillis)
            ++close;
        else if (qEnvironmentVariableIsSet("BENCH_ALIGNMENT_VERBOSE"))
            std::printf("  off: %s at %lld ms, espeak-ng %lld ms\n", qPrintable(aligned.at(*match).text),
                        aligned.at(*match).startMillis, expected.at(*it).startMillis);
    }
    bias = paired ? bias / paired : 0;
    QString alignedText, expectedText;
    for (const TimedWord &word : aligned)
        alignedText += word.text;
    for (const TimedWord &word : expected)
        expectedText += word.text;
    const int sameWords = alignedText == expectedText ? paired : 0;
    const double share = expected.isEmpty() ? 0 : double(close) / double(expected.size());
    const double ratio = wall / seconds;
    std::printf("audiobook: %.1f s of speech, %lld words (espeak-ng: %lld)\n", seconds, qlonglong(aligned.size()),
                qlonglong(expected.size()));
    std::printf("alignment: %.1f s wall, %.1f s CPU (%.2f x real time)\n", wall, cpu, ratio);
    std::printf("floor: the audio's duration, %.1f s; ratio %.3f (target < 1)\n", seconds, ratio);
    std::printf("accuracy: %d of %lld word starts within %lld ms of espeak-ng's (%.1f %%); %d words paired, "
                "text %s; mean difference %+.0f ms\n",
                close, qlonglong(expected.size()), qlonglong(kToleranceMillis), share * 100, paired,
                sameWords ? "equal" : "DIFFERENT", bias);
    const bool pass = seconds >= kMinimumSeconds && ratio < 1.0 && sameWords;
    std::printf("%s alignment %.1f s for %.1f s of audio (ratio %.3f), %.1f %% of words within %lld ms\n",
                pass ? "PASS" : "MISS", wall, seconds, ratio, share * 100, qlonglong(kToleranceMillis));
    return pass ? 0 : 1;
}
