// Range headers of object GETs, against objects of several sizes: a partial answer always
// lies inside the object.
#include "fuzz_support.h"

#include "bucket_range.h"

KORVEL_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString header = QString::fromUtf8(FuzzSupport::bytes(data, size));
    for (const qint64 objectSize : {qint64(0), qint64(1), qint64(10), qint64(1) << 40}) {
        BucketRange::ByteRange range;
        if (BucketRange::resolve(header, objectSize, &range) != BucketRange::Outcome::Partial)
            continue;
        if (range.first < 0 || range.first > range.last || range.last >= objectSize)
            __builtin_trap();
    }
    return 0;
}
