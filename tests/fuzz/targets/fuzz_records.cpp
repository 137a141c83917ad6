// The app's library records read from the library API's JSON: a Book (with its bookmark)
// and the three kinds of Highlight. What reads is written back, and reads again as the same
// record; what does not read raises RecordError, never anything worse.
#include "fuzz_support.h"

#include "models/book.h"
#include "models/highlight.h"
#include "models/json_read.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

template <typename Read> void roundTrip(const QJsonObject &json, Read read)
{
    QJsonObject written;
    try {
        written = read(json);
    } catch (const RecordError &) {
        return;
    }
    // Written records always read again, to the same text.
    if (read(written) != written)
        __builtin_trap();
}

} // namespace

KORVEL_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument document = QJsonDocument::fromJson(FuzzSupport::bytes(data, size));
    const QJsonArray items = document.isArray() ? document.array() : QJsonArray{document.object()};
    for (const QJsonValue &item : items) {
        roundTrip(item.toObject(), [](const QJsonObject &json) { return Book::fromJson(json).toJson(); });
        roundTrip(item.toObject(), [](const QJsonObject &json) { return Highlight::fromJson(json)->toJson(); });
    }
    return 0;
}
