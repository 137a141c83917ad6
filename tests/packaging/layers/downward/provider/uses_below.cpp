// A provider using what is below it: the layer check lets it be.
#include "core/clock.h"
#include "service/book_service.h"
#include "book_provider.h"
