#include "core/freed_memory.h"

#include <QFile>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Resident memory of this process, in megabytes.
double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : -1;
}
} // namespace

class TestFreedMemory : public QObject
{
    Q_OBJECT

private slots:
    // Blocks freed between blocks still in use (covers scrolled away between those still
    // shown) stay resident until they are returned; asked from a loader thread, they are
    // returned once things are quiet.
    void freedHoleGoesBackOnceQuiet()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer replaces the allocator whose heap this returns");
#endif
        constexpr int kBlocks = 400;
        constexpr size_t kBlockSize = 96 * 1024; // under the allocator's mmap threshold: in the heap
        std::vector<char *> blocks, pins;
        for (int i = 0; i < kBlocks; ++i) {
            blocks.push_back(static_cast<char *>(std::malloc(kBlockSize)));
            std::memset(blocks.back(), 1, kBlockSize);
            pins.push_back(static_cast<char *>(std::malloc(64))); // keeps the freed blocks apart
        }
        for (char *block : blocks)
            std::free(block);
        const double held = residentMb();
        QVERIFY(held > 0);

        std::thread loader([] { FreedMemory::returnSoon(); });
        loader.join();
        QTRY_VERIFY_WITH_TIMEOUT(residentMb() < held - 20, 5000);
        for (char *pin : pins)
            std::free(pin);
    }
};

QTEST_GUILESS_MAIN(TestFreedMemory)
#include "tst_freed_memory.moc"
