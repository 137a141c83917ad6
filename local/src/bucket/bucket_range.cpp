/*
 * Parses one byte range with a regular expression and turns it into inclusive offsets, choosing
 * the outcome by which of the two numbers are present.
 */
#include "bucket_range.h"

#include <QRegularExpression>

namespace BucketRange {

Outcome resolve(const QString &header, qint64 size, ByteRange *range)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*bytes\\s*=\\s*(\\d*)\\s*-\\s*(\\d*)\\s*$"));
    const QRegularExpressionMatch match = pattern.match(header);
    if (header.isEmpty() || !match.hasMatch())
        return Outcome::Whole;
    const QString firstText = match.captured(1);
    const QString lastText = match.captured(2);
    bool firstOk = false;
    bool lastOk = false;
    const qint64 first = firstText.toLongLong(&firstOk);
    const qint64 last = lastText.toLongLong(&lastOk);
    if (firstText.isEmpty()) {
        if (lastText.isEmpty())
            return Outcome::Whole;
        if ((lastOk && last == 0) || size == 0)
            return Outcome::Unsatisfiable;
        // A suffix counts from the end: 200 of 1000 bytes gives 800 to 999. A number too big for
        // 64 bits takes the whole object.
        range->first = lastOk ? qMax<qint64>(0, size - last) : 0;
        range->last = size - 1;
        return Outcome::Partial;
    }
    if (!firstOk || first >= size)
        return Outcome::Unsatisfiable;
    if (lastText.isEmpty() || !lastOk) {
        range->first = first;
        range->last = size - 1;
        return Outcome::Partial;
    }
    // Tested after the start check, so for 1000 bytes 500-400 is ignored but 2000-100 is
    // unsatisfiable.
    if (last < first)
        return Outcome::Whole;
    range->first = first;
    range->last = qMin(last, size - 1);
    return Outcome::Partial;
}

} // namespace BucketRange
