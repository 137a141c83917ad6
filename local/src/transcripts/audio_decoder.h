#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// The sound of an audio file (MP3, M4A, M4B, WAV, ...) as 16 kHz mono 16-bit samples, the
// form the speech models take, decoded with FFmpeg's libraries a block at a time so a long
// audiobook is never held whole in memory.
class AudioDecoder
{
public:
    static constexpr int kSampleRate = 16000;

    AudioDecoder();
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder &) = delete;
    AudioDecoder &operator=(const AudioDecoder &) = delete;

    // False (with error()) when the file has no audio stream FFmpeg can decode.
    bool open(const QString &path);
    // Appends up to `count` further samples to `out`; 0 at the end of the sound, -1 when
    // decoding failed (error()).
    qint64 read(std::vector<int16_t> &out, qint64 count);
    // The duration the container declares, in samples at 16 kHz; 0 when it declares none.
    qint64 declaredSamples() const { return m_declaredSamples; }
    QString error() const { return m_error; }

private:
    bool decodeMore();

    struct Codec;
    std::unique_ptr<Codec> m_codec;
    std::vector<int16_t> m_pending; // decoded, not yet handed out
    size_t m_pendingStart = 0;
    qint64 m_declaredSamples = 0;
    bool m_finished = false;
    QString m_error;
};

// A window over a decoder's samples: samples are asked for by their index from the start of
// the sound, in an order that never goes back before the last drop().
class SampleWindow
{
public:
    explicit SampleWindow(AudioDecoder &decoder) : m_decoder(decoder) {}

    // Samples [from, to), cut at the end of the sound. Throws std::runtime_error when the
    // audio cannot be decoded.
    std::vector<int16_t> slice(qint64 from, qint64 to);
    // Forgets the samples before `before`.
    void drop(qint64 before);
    // True once `sample` lies at or past the end of the sound.
    bool endsBefore(qint64 sample);
    qint64 decodedEnd() const { return m_start + qint64(m_samples.size()); }

private:
    void fill(qint64 upTo);

    AudioDecoder &m_decoder;
    std::vector<int16_t> m_samples;
    qint64 m_start = 0; // index of m_samples[0]
    bool m_atEnd = false;
};
