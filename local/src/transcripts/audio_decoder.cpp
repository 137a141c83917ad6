/*
 * Decodes an audio file into 16 kHz mono samples and serves them by absolute index. open()
 * prepares demuxer, decoder and resampler and must succeed before anything is read. read() hands
 * out samples from m_pending and calls decodeMore() while too few are buffered. SampleWindow pulls
 * through read() and keeps the samples from m_start on, until drop() releases them.
 */
#include "audio_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <QFile>

#include <stdexcept>

struct AudioDecoder::Codec
{
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    SwrContext *resampler = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    int stream = -1;
    bool inputDone = false;
    bool decoderDrained = false;

    // Each of these calls accepts a null pointer, so this also cleans up after an open() that
    // stopped halfway.
    ~Codec()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

namespace {

QString avText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace

AudioDecoder::AudioDecoder() = default;
// Defined here because unique_ptr needs the complete Codec to delete it.
AudioDecoder::~AudioDecoder() = default;

bool AudioDecoder::open(const QString &path)
{
    // This setting is process-wide: it silences FFmpeg's log for all other users of the library
    // too.
    av_log_set_level(AV_LOG_QUIET);
    m_codec = std::make_unique<Codec>();
    Codec &c = *m_codec;
    int result = avformat_open_input(&c.format, QFile::encodeName(path).constData(), nullptr, nullptr);
    if (result < 0) {
        m_error = QStringLiteral("cannot open the audio: %1").arg(avText(result));
        return false;
    }
    if ((result = avformat_find_stream_info(c.format, nullptr)) < 0) {
        m_error = QStringLiteral("cannot read the audio's streams: %1").arg(avText(result));
        return false;
    }
    const AVCodec *decoder = nullptr;
    c.stream = av_find_best_stream(c.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (c.stream < 0 || !decoder) {
        m_error = QStringLiteral("the file has no audio stream that can be decoded");
        return false;
    }
    AVStream *stream = c.format->streams[c.stream];
    c.codec = avcodec_alloc_context3(decoder);
    if (!c.codec || avcodec_parameters_to_context(c.codec, stream->codecpar) < 0 ||
        (result = avcodec_open2(c.codec, decoder, nullptr)) < 0) {
        m_error = QStringLiteral("cannot start the audio decoder: %1").arg(avText(result));
        return false;
    }
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    AVChannelLayout input = c.codec->ch_layout;
    // Some files give a channel count but no layout, which the downmix needs. The default layout
    // for the count is used: 2 channels become stereo, and a count of 0 is treated as mono.
    if (input.nb_channels <= 0 || input.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&input, std::max(1, c.codec->ch_layout.nb_channels));
    if (swr_alloc_set_opts2(&c.resampler, &mono, AV_SAMPLE_FMT_S16, kSampleRate, &input, c.codec->sample_fmt,
                            c.codec->sample_rate, 0, nullptr) < 0 ||
        swr_init(c.resampler) < 0) {
        m_error = QStringLiteral("cannot convert the audio to 16 kHz mono");
        return false;
    }
    c.packet = av_packet_alloc();
    c.frame = av_frame_alloc();
    // The stream's own duration is preferred: 441000 ticks of 1/44100 s are 10 s, hence 160000
    // samples. The container's duration counts microseconds instead. With neither, the value stays
    // 0.
    if (stream->duration > 0 && stream->time_base.den > 0)
        m_declaredSamples = av_rescale_q(stream->duration, stream->time_base, AVRational{1, kSampleRate});
    else if (c.format->duration > 0)
        m_declaredSamples = av_rescale(c.format->duration, kSampleRate, AV_TIME_BASE);
    return true;
}

// Decodes at least one more frame into m_pending, or finds the end. False at the end or on
// an error (m_error set).
bool AudioDecoder::decodeMore()
{
    Codec &c = *m_codec;
    while (true) {
        // Frames are taken out first, and a packet is fed only when the decoder answers EAGAIN,
        // meaning it needs more input.
        int result = avcodec_receive_frame(c.codec, c.frame);
        if (result == 0) {
            // An upper bound that includes samples the resampler kept from earlier frames. The
            // buffer grows to that bound and is then trimmed to what was really made, which may be
            // 0; read() then simply calls again.
            const int room = swr_get_out_samples(c.resampler, c.frame->nb_samples);
            const size_t at = m_pending.size();
            m_pending.resize(at + size_t(std::max(room, 0)));
            uint8_t *out = reinterpret_cast<uint8_t *>(m_pending.data() + at);
            const int made = swr_convert(c.resampler, &out, room, const_cast<const uint8_t **>(c.frame->extended_data),
                                         c.frame->nb_samples);
            av_frame_unref(c.frame);
            m_pending.resize(at + size_t(std::max(made, 0)));
            if (made < 0) {
                m_error = QStringLiteral("cannot convert the audio to 16 kHz mono");
                return false;
            }
            return true;
        }
        if (result == AVERROR_EOF) {
            // What the resampler still holds.
            const int room = swr_get_out_samples(c.resampler, 0);
            if (room > 0) {
                const size_t at = m_pending.size();
                m_pending.resize(at + size_t(room));
                uint8_t *out = reinterpret_cast<uint8_t *>(m_pending.data() + at);
                const int made = swr_convert(c.resampler, &out, room, nullptr, 0);
                m_pending.resize(at + size_t(std::max(made, 0)));
            }
            // Set only here, since the return value is false for errors as well and read() must
            // tell the two apart.
            m_finished = true;
            return false;
        }
        if (result != AVERROR(EAGAIN)) {
            m_error = QStringLiteral("the audio cannot be decoded: %1").arg(avText(result));
            return false;
        }
        if (c.inputDone) {
            avcodec_send_packet(c.codec, nullptr);
            continue;
        }
        result = av_read_frame(c.format, c.packet);
        // Any negative result ends the input. The null packet makes the decoder release the frames
        // it still holds before it reports AVERROR_EOF.
        if (result < 0) {
            c.inputDone = true;
            avcodec_send_packet(c.codec, nullptr); // drain
            continue;
        }
        // Packets of other streams, such as cover art, are dropped.
        if (c.packet->stream_index == c.stream) {
            result = avcodec_send_packet(c.codec, c.packet);
            // A damaged packet is skipped, as players do.
            if (result < 0 && result != AVERROR(EAGAIN) && result != AVERROR_INVALIDDATA) {
                av_packet_unref(c.packet);
                m_error = QStringLiteral("the audio cannot be decoded: %1").arg(avText(result));
                return false;
            }
        }
        // The one packet is reused each round, so its data has to be released before the next
        // av_read_frame().
        av_packet_unref(c.packet);
    }
}

qint64 AudioDecoder::read(std::vector<int16_t> &out, qint64 count)
{
    if (!m_codec)
        return -1;
    while (qint64(m_pending.size() - m_pendingStart) < count && !m_finished) {
        if (!decodeMore()) {
            // At the end of the sound the loop stops through m_finished and the remaining samples
            // are still handed out. After an error, samples already in m_pending are not
            // delivered.
            if (!m_finished)
                return -1;
        }
    }
    const qint64 available = qint64(m_pending.size() - m_pendingStart);
    const qint64 taken = std::min(available, count);
    out.insert(out.end(), m_pending.begin() + qsizetype(m_pendingStart),
               m_pending.begin() + qsizetype(m_pendingStart) + qsizetype(taken));
    m_pendingStart += size_t(taken);
    // Erasing shifts all later samples, so it waits until everything is consumed or more than
    // 1048576 samples, about 65 s, lie before the start.
    if (m_pendingStart > 1 << 20 || m_pendingStart == m_pending.size()) {
        m_pending.erase(m_pending.begin(), m_pending.begin() + qsizetype(m_pendingStart));
        m_pendingStart = 0;
    }
    return taken;
}

void SampleWindow::fill(qint64 upTo)
{
    while (!m_atEnd && decodedEnd() < upTo) {
        // Reads at least one second at a time, so asking for 400 samples from an empty window
        // decodes 16000 and later small requests need no decoding.
        const qint64 got = m_decoder.read(m_samples, std::max<qint64>(upTo - decodedEnd(), AudioDecoder::kSampleRate));
        if (got < 0)
            throw std::runtime_error(m_decoder.error().toStdString());
        // The count asked for is always positive, so 0 can only mean the end.
        if (got == 0)
            m_atEnd = true;
    }
}

std::vector<int16_t> SampleWindow::slice(qint64 from, qint64 to)
{
    fill(to);
    // Dropped samples cannot come back: a `from` before m_start is moved up, and the result is
    // then shorter and begins later than asked.
    from = std::max(from, m_start);
    to = std::min(to, decodedEnd());
    if (to <= from)
        return {};
    // Absolute indexes become offsets into the buffer: with m_start 16000, the range 16400 to
    // 16800 is read at 400 to 800.
    return std::vector<int16_t>(m_samples.begin() + qsizetype(from - m_start), m_samples.begin() + qsizetype(to - m_start));
}

void SampleWindow::drop(qint64 before)
{
    // Limited to what is held, so m_start never passes the decoded end. With m_start 16000 and
    // 8000 samples held, drop(30000) removes 8000 and m_start becomes 24000.
    const qint64 count = std::min(before - m_start, qint64(m_samples.size()));
    if (count <= 0)
        return;
    m_samples.erase(m_samples.begin(), m_samples.begin() + qsizetype(count));
    m_start += count;
}

bool SampleWindow::endsBefore(qint64 sample)
{
    // One sample further is requested, because `sample` exists only if the decoded end lies beyond
    // it. For a sound of 16000 samples, 15999 gives false and 16000 gives true.
    fill(sample + 1);
    return decodedEnd() <= sample;
}
