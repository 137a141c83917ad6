// The TIMESTAMP of an SRP password claim ("Tue Mar 5 14:07:09 UTC 2024"), as korvel-local
// reads it before checking how far it is from its own clock: what reads is written back
// exactly as sent (four-digit years).
#include "fuzz_support.h"

#include <signing/srp.h>

KORVEL_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(FuzzSupport::bytes(data, size));
    const auto time = Srp::parseTimestamp(text);
    if (time && (!time->isValid() || (time->date().year() >= 1000 && Srp::timestamp(*time) != text)))
        __builtin_trap();
    return 0;
}
