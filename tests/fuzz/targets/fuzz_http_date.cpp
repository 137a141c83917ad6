// HTTP dates of conditional GETs (If-Modified-Since, If-Unmodified-Since): a date that reads
// is written back in the form S3 answers with, and reads again as the same second.
#include "fuzz_support.h"

#include "s3_time.h"

KORVEL_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QDateTime time = S3Time::parseHttpDate(QString::fromUtf8(FuzzSupport::bytes(data, size)));
    if (!time.isValid())
        return 0;
    const QString written = S3Time::httpDate(time);
    S3Time::iso(time);
    const QDateTime again = S3Time::parseHttpDate(written);
    if (time.date().year() >= 1 && time.date().year() <= 9999 &&
        (!again.isValid() || again.toSecsSinceEpoch() != time.toSecsSinceEpoch()))
        __builtin_trap();
    return 0;
}
