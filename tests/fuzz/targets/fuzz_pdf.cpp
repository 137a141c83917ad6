// PDF metadata and the cover drawn from the first page (poppler-cpp) as korvel-local reads
// them when a PDF is registered as a book.
#include "fuzz_metadata.h"

KORVEL_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzMetadata::read(BookKind::Pdf, data, size);
    return 0;
}
