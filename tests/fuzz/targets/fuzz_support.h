#pragma once

// What the fuzz targets share: the Qt application object some of the code under test
// expects, a private temporary directory, and reading a fuzz input as text in pieces.

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace FuzzSupport {

// Made once, before the first input (LLVMFuzzerInitialize), and never destroyed: libFuzzer
// ends the process with exit(), after Qt's own statics may be gone.
inline void initialize(int *argc, char ***argv)
{
    static int arguments = *argc;
    static QCoreApplication *app = new QCoreApplication(arguments, *argv);
    (void)app;
}

// A directory of this process, removed at exit.
inline const QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The input cut at each zero byte, as text: seeds write their pieces joined by "\0".
inline QList<QString> pieces(const uint8_t *data, size_t size, int count)
{
    QList<QString> out;
    const QList<QByteArray> parts = bytes(data, size).split('\0');
    for (int i = 0; i < count; ++i)
        out.append(i < parts.size() ? QString::fromUtf8(parts.at(i)) : QString());
    return out;
}

} // namespace FuzzSupport

#define KORVEL_FUZZ_INITIALIZE                                                                                        \
    extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)                                                       \
    {                                                                                                                  \
        FuzzSupport::initialize(argc, argv);                                                                           \
        return 0;                                                                                                      \
    }
