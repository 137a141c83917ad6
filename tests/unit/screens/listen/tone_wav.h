/*
 * Builds the samples first, because the header states their size, then writes everything in one
 * call and returns false if the file cannot be opened or is written short.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <cmath>

// A quiet 440 Hz tone as a 16-bit mono WAV file: audio mpv can play, made without tools.
inline bool writeToneWav(const QString &path, int seconds, int sampleRate = 8000)
{
    const quint32 samples = quint32(seconds * sampleRate);
    // Two bytes per sample, left unset because the loop fills them all: 60 s at 8000 Hz gives
    // 960000 bytes.
    QByteArray data(qsizetype(samples) * 2, Qt::Uninitialized);
    for (quint32 i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(qint16(2000 * std::sin(2 * M_PI * 440 * i / sampleRate)), data.data() + 2 * i);
    QByteArray wav;
    const auto u32 = [&wav](quint32 value) {
        char bytes[4];
        qToLittleEndian(value, bytes);
        wav.append(bytes, 4);
    };
    const auto u16 = [&wav](quint16 value) {
        char bytes[2];
        qToLittleEndian(value, bytes);
        wav.append(bytes, 2);
    };
    wav.append("RIFF");
    // After this field come 4 bytes of "WAVE", 24 of format and 8 of data header: 36.
    u32(36 + quint32(data.size()));
    wav.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(quint32(sampleRate));
    u32(quint32(sampleRate) * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(quint32(data.size()));
    wav.append(data);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size();
}
