/*
 * Turns the HTTP answer about a transcript object into a TranscriptStatus. The status code decides
 * first: a success means the transcript is there, a 404 is told apart further by its metadata
 * headers, and anything else becomes an unknown status with a reason.
 */
#include "transcript_status.h"

#include <QUrl>

#include <algorithm>

namespace {

// Header values come percent-encoded where they are not printable ASCII, as S3 sends user
// metadata.
QString metaValue(const QList<QNetworkReply::RawHeaderPair> &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers) {
        // Header names compare without regard to case and the first match wins. A missing header
        // gives an empty string, which the caller cannot tell from an empty value.
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return QUrl::fromPercentEncoding(value.trimmed());
    }
    return {};
}

} // namespace

TranscriptStatus TranscriptStatus::unknown(QString error)
{
    TranscriptStatus status;
    status.error = std::move(error);
    return status;
}

TranscriptStatus TranscriptStatus::fromAnswer(int status, const QList<QNetworkReply::RawHeaderPair> &headers,
                                              const QString &errorString)
{
    TranscriptStatus out;
    if (status >= 200 && status < 300) {
        out.state = State::Ready;
        out.source = metaValue(headers, "x-amz-meta-korvel-transcript-source");
        out.etag = metaValue(headers, "ETag").toLatin1();
        return out;
    }
    if (status != 404)
        return unknown(status == 0 ? errorString : QStringLiteral("HTTP %1").arg(status));

    const QString state = metaValue(headers, "x-amz-meta-korvel-transcript-state");
    if (state == QLatin1String("pending")) {
        out.state = State::Pending;
        bool ok = false;
        const int progress = metaValue(headers, "x-amz-meta-korvel-transcript-progress").toInt(&ok);
        // "140" becomes 100 and "-5" becomes 0, while a missing or non-numeric value fails the
        // conversion and gives -1.
        out.progress = ok ? std::clamp(progress, 0, 100) : -1;
    } else if (state == QLatin1String("failed")) {
        out.state = State::Failed;
        out.errorCode = metaValue(headers, "x-amz-meta-korvel-transcript-error");
        out.language = metaValue(headers, "x-amz-meta-korvel-transcript-language");
    } else {
        out.state = State::None;
    }
    return out;
}
