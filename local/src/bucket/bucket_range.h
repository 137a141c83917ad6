#pragma once

#include <QString>

// The Range header of a GET as S3 reads it: one "bytes=first-last" range; anything it
// cannot read is ignored (the whole object), a start at or past the end cannot be
// satisfied, an end past the end is clipped.
namespace BucketRange {

struct ByteRange
{
    qint64 first = 0;
    qint64 last = 0;
};

enum class Outcome
{
    Whole,
    Partial,
    Unsatisfiable
};

// For an object of `size` bytes; *range is set for Partial.
Outcome resolve(const QString &header, qint64 size, ByteRange *range);

} // namespace BucketRange
