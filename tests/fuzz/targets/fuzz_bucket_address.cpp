// Object paths as the bucket listener reads them: "+" a space, "%XY" escapes, the bucket
// at the root or path-style. The canonical path a signature covers must read back as the
// same address.
#include "fuzz_support.h"

#include "bucket_address.h"

KORVEL_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const BucketAddress address = BucketAddress::fromWirePath(FuzzSupport::bytes(data, size));
    if (!address.canonicalPath.startsWith(u'/'))
        __builtin_trap();
    const BucketAddress again = BucketAddress::fromWirePath(address.canonicalPath.toUtf8());
    if (again.key != address.key || again.pathStyle != address.pathStyle || again.canonicalPath != address.canonicalPath)
        __builtin_trap();
    return 0;
}
