// EPUB metadata (libzip, the container and package documents, the cover) as korvel-local
// reads it when an EPUB is registered as a book.
#include "fuzz_metadata.h"

KORVEL_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzMetadata::read(BookKind::Epub, data, size);
    return 0;
}
