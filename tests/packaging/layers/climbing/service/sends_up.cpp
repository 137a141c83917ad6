// A service that reaches up into the providers: the layer check refuses it.
#include "core/clock.h"
#include "provider/book_provider.h"
