// Audiobook metadata (TagLib: ID3 and MP4 tags, embedded covers) as korvel-local reads it
// when an MP3, M4A or M4B is registered as a book: each input is read as both kinds.
#include "fuzz_metadata.h"

KORVEL_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzMetadata::read(BookKind::Mp3, data, size);
    FuzzMetadata::read(BookKind::Mp4, data, size);
    return 0;
}
