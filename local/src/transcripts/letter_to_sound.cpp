/*
 * Gives words a pronunciation in the speech model's phones by way of espeak-ng's IPA. phones()
 * takes the engine lock, starts the engine if needed, sets the voice, collects the IPA of each
 * word and has phonesOfIpa translate it through ipaTable. The engine is global to the process, so
 * the lock comes before startEngine() and before any other espeak-ng call. phonesOfIpa uses no
 * engine and needs no lock.
 */
#include "letter_to_sound.h"

#include <espeak-ng/speak_lib.h>

#include <QHash>

#include <utility>

namespace {

// IPA as espeak-ng writes American English, to the model's 39 phones. Longer symbols first
// where a shorter one is their beginning.
const QList<std::pair<QString, QString>> &ipaTable()
{
    // The order matters, as the first matching entry wins: with "o" ahead of "oʊ" or "oː", the
    // longer symbols would never be reached. Syllabic consonants give two phones, a vowel and the
    // consonant.
    static const QList<std::pair<QString, QString>> table{
        {QStringLiteral("aɪ"), QStringLiteral("AY")}, {QStringLiteral("aʊ"), QStringLiteral("AW")},
        {QStringLiteral("eɪ"), QStringLiteral("EY")}, {QStringLiteral("oʊ"), QStringLiteral("OW")},
        {QStringLiteral("ɔɪ"), QStringLiteral("OY")}, {QStringLiteral("tʃ"), QStringLiteral("CH")},
        {QStringLiteral("dʒ"), QStringLiteral("JH")}, {QStringLiteral("iː"), QStringLiteral("IY")},
        {QStringLiteral("uː"), QStringLiteral("UW")}, {QStringLiteral("ɑː"), QStringLiteral("AA")},
        {QStringLiteral("ɔː"), QStringLiteral("AO")}, {QStringLiteral("ɜː"), QStringLiteral("ER")},
        {QStringLiteral("oː"), QStringLiteral("AO")}, {QStringLiteral("n̩"), QStringLiteral("AH N")},
        {QStringLiteral("l̩"), QStringLiteral("AH L")}, {QStringLiteral("m̩"), QStringLiteral("AH M")},
        {QStringLiteral("ɐ"), QStringLiteral("AH")},  {QStringLiteral("ə"), QStringLiteral("AH")},
        {QStringLiteral("ʌ"), QStringLiteral("AH")},  {QStringLiteral("æ"), QStringLiteral("AE")},
        {QStringLiteral("ɑ"), QStringLiteral("AA")},  {QStringLiteral("ɒ"), QStringLiteral("AA")},
        {QStringLiteral("ɔ"), QStringLiteral("AO")},  {QStringLiteral("ɛ"), QStringLiteral("EH")},
        {QStringLiteral("e"), QStringLiteral("EH")},  {QStringLiteral("ɪ"), QStringLiteral("IH")},
        {QStringLiteral("ᵻ"), QStringLiteral("IH")},  {QStringLiteral("i"), QStringLiteral("IY")},
        {QStringLiteral("ʊ"), QStringLiteral("UH")},  {QStringLiteral("u"), QStringLiteral("UW")},
        {QStringLiteral("o"), QStringLiteral("OW")},  {QStringLiteral("a"), QStringLiteral("AA")},
        {QStringLiteral("ɚ"), QStringLiteral("ER")},  {QStringLiteral("ɝ"), QStringLiteral("ER")},
        {QStringLiteral("ɜ"), QStringLiteral("ER")},  {QStringLiteral("θ"), QStringLiteral("TH")},
        {QStringLiteral("ð"), QStringLiteral("DH")},  {QStringLiteral("ʃ"), QStringLiteral("SH")},
        {QStringLiteral("ʒ"), QStringLiteral("ZH")},  {QStringLiteral("ŋ"), QStringLiteral("NG")},
        {QStringLiteral("ɹ"), QStringLiteral("R")},   {QStringLiteral("r"), QStringLiteral("R")},
        {QStringLiteral("ɾ"), QStringLiteral("T")},   {QStringLiteral("ʔ"), QStringLiteral("T")},
        {QStringLiteral("j"), QStringLiteral("Y")},   {QStringLiteral("w"), QStringLiteral("W")},
        {QStringLiteral("h"), QStringLiteral("HH")},  {QStringLiteral("ɡ"), QStringLiteral("G")},
        {QStringLiteral("g"), QStringLiteral("G")},   {QStringLiteral("x"), QStringLiteral("K")},
        {QStringLiteral("ç"), QStringLiteral("HH")},  {QStringLiteral("ɬ"), QStringLiteral("L")},
        {QStringLiteral("ɫ"), QStringLiteral("L")},   {QStringLiteral("b"), QStringLiteral("B")},
        {QStringLiteral("d"), QStringLiteral("D")},   {QStringLiteral("f"), QStringLiteral("F")},
        {QStringLiteral("k"), QStringLiteral("K")},   {QStringLiteral("l"), QStringLiteral("L")},
        {QStringLiteral("m"), QStringLiteral("M")},   {QStringLiteral("n"), QStringLiteral("N")},
        {QStringLiteral("p"), QStringLiteral("P")},   {QStringLiteral("s"), QStringLiteral("S")},
        {QStringLiteral("t"), QStringLiteral("T")},   {QStringLiteral("v"), QStringLiteral("V")},
        {QStringLiteral("z"), QStringLiteral("Z")},
    };
    return table;
}

} // namespace

namespace LetterToSound {

// A local static is built at the first call, so the lock is ready even for code that runs during
// static initialization.
std::mutex &engineLock()
{
    static std::mutex lock;
    return lock;
}

int startEngine()
{
    // The initializer runs once and its result is kept, a failure included: later calls return the
    // same value and do not try again. DONT_EXIT keeps espeak-ng from ending the process when its
    // data is missing.
    static const int sampleRate =
        espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    return sampleRate;
}

// Reads from left to right, taking the first table entry that fits at each place. "tʃˈɛɹi" gives
// CH, passes over the stress mark, then gives EH, R and IY: "CH EH R IY".
QString phonesOfIpa(const QString &ipa)
{
    QStringList out;
    qsizetype i = 0;
    while (i < ipa.size()) {
        bool matched = false;
        for (const auto &[symbol, phones] : ipaTable()) {
            if (QStringView(ipa).mid(i).startsWith(symbol)) {
                out.append(phones);
                // Sizes are in UTF-16 units, so "aɪ" moves on by 2 and its second half is not read
                // again as a vowel of its own.
                i += symbol.size();
                matched = true;
                break;
            }
        }
        // A long vowel without an entry of its own keeps its quality: "ɛː" gives EH, and the
        // length mark is dropped here.
        if (!matched)
            ++i; // stress, length, ties, blanks, and symbols English does not use
    }
    return out.join(u' ');
}

// Gives exactly one entry per word in the same order, because SpeechAligner::align pairs words and
// phones by index. The lock is not recursive, so the caller must not hold engineLock() already.
QStringList phones(const QStringList &words)
{
    QStringList out;
    std::lock_guard lock(engineLock());
    // The voice is set on each call, since another holder of the lock may have chosen a different
    // one. Plain "en" is the fallback where "en-us" is refused.
    if (startEngine() <= 0 ||
        (espeak_SetVoiceByName("en-us") != EE_OK && espeak_SetVoiceByName("en") != EE_OK)) {
        // Empty entries keep the indexes in step; the aligner leaves out words without phones and
        // gives them times between their neighbours.
        for (qsizetype i = 0; i < words.size(); ++i)
            out.append(QString());
        return out;
    }
    for (const QString &word : words) {
        // Must outlive the loop below, as text points into its bytes.
        const QByteArray utf8 = word.toUtf8();
        const void *text = utf8.constData();
        QString ipa;
        // One clause per call; a word is one clause, but an odd one may say more.
        while (text) {
            // Moves text past the clause it has read and sets it to null at the end of the input,
            // which ends the loop.
            const char *clause = espeak_TextToPhonemes(&text, espeakCHARS_UTF8, espeakPHONEMES_IPA);
            if (!clause)
                break;
            // The blank keeps two clauses apart: a "t" ending one and a "ʃ" starting the next
            // would otherwise be read together as CH. phonesOfIpa drops it.
            ipa += QString::fromUtf8(clause) + u' ';
        }
        out.append(phonesOfIpa(ipa));
    }
    return out;
}

} // namespace LetterToSound
