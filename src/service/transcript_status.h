#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QString>

// What the bucket says of an audiobook's transcript key, read from the status and the
// x-amz-meta-korvel-transcript-* headers of a signed HEAD: there (and how it was made), on
// its way, failed, or not there and none coming. Unknown when no such answer came (no
// credentials, no network, a refusal); reading the file may still work from the cache.
struct TranscriptStatus
{
    enum class State { Unknown, None, Pending, Failed, Ready };

    State state = State::Unknown;
    QString source;     // Ready: "alignment", "recognition", or empty (uploaded with the audio)
    int progress = -1;  // Pending: share of the audio done, 0-100; -1 when not said
    QString errorCode;  // Failed: "unsupported-language", "unreadable-audio", ...
    QString language;   // Failed with "unsupported-language": the book's language as written
    QByteArray etag;    // Ready: the object's entity tag, quotes included
    QString error;      // Unknown: why

    // Made by speech recognition: it may contain mistakes.
    bool machineMade() const { return state == State::Ready && source == QLatin1String("recognition"); }

    // From an answer: status 0 is a transport failure described by `errorString`.
    static TranscriptStatus fromAnswer(int status, const QList<QNetworkReply::RawHeaderPair> &headers,
                                       const QString &errorString);
    static TranscriptStatus unknown(QString error);
};
