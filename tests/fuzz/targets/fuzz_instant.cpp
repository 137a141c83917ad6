// Instants as the app reads them from the library API (ISO 8601 with a zone or local time,
// fractions to microseconds): what reads is written back, and reads again as the same
// instant, written the same way.
#include "fuzz_support.h"

#include "models/instant.h"

KORVEL_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto instant = Instant::parse(QString::fromUtf8(FuzzSupport::bytes(data, size)));
    if (!instant || !instant->isValid())
        return 0;
    const QString written = instant->toIsoString();
    const auto again = Instant::parse(written);
    if (!again || *again != *instant || again->toIsoString() != written)
        __builtin_trap();
    return 0;
}
