#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

// One answer to a byte-range request of a streamed object.
struct RangeAnswer
{
    QByteArray bytes;      // from the requested offset; fewer than asked at the end, none past it
    qint64 totalSize = -1; // the whole object's size when the answer told it
    QString error;         // set when the request failed (HTTP status and S3's code, or the transport)

    bool ok() const { return error.isEmpty(); }
};

// Reads byte ranges of one object. It lives on the thread that made it and is only ever
// called there (BlockStream hands mpv's reads over to that thread).
class RangeFetcher
{
public:
    virtual ~RangeFetcher() = default;
    virtual QCoro::Task<RangeAnswer> fetch(qint64 offset, qint64 length) = 0;
};
