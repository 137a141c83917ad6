/*
 * Sends one signed S3 request, blocking the caller in a local event loop, and copies the reply
 * into a plain value. Separately, it parses transcript text into timed words, rejecting the whole
 * file if one line is malformed.
 */
#include "transcript_object.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

TranscriptObject TranscriptObject::fetch(const QUrl &bucket, const AwsCredentials &credentials, const QString &key,
                                         const QByteArray &method)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(bucket.toString() + SigV4::s3KeyPath(key)));
    SigV4::sign(request, method, {}, credentials, QStringLiteral("eu-west-2"), QStringLiteral("s3"),
                QDateTime::currentDateTimeUtc(), true);
    QNetworkReply *reply = network.sendCustomRequest(request, method);
    QEventLoop loop;
    // Bounds the wait at 30 seconds; if no response has arrived by then, the status attribute is
    // unset and status becomes 0.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    TranscriptObject out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    for (const auto &[name, value] : reply->rawHeaderPairs()) {
        const QString lower = QString::fromLatin1(name).toLower();
        // Names are lowercased first, so lookups in meta need lowercase keys; 11 is the prefix
        // length.
        if (lower.startsWith(QLatin1String("x-amz-meta-")))
            out.meta.insert(lower.mid(11), QString::fromUtf8(value));
    }
    // A HEAD reply has no body to match, so both error strings stay empty.
    if (out.status >= 400) {
        static const QRegularExpression code(QStringLiteral("<Code>([^<]*)</Code>"));
        static const QRegularExpression message(QStringLiteral("<Message>([^<]*)</Message>"));
        const QString xml = QString::fromUtf8(out.body);
        out.errorCode = code.match(xml).captured(1);
        out.errorMessage = message.match(xml).captured(1);
    }
    reply->deleteLater();
    return out;
}

std::optional<QList<TranscriptLine>> parseTranscript(const QByteArray &file)
{
    QList<TranscriptLine> out;
    // CRLF comes first so that it counts as one break. Empty pieces are kept, so a trailing
    // newline makes the parse fail.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    for (const QString &line : QString::fromUtf8(file).split(lineEnd)) {
        const QStringList pieces = line.split(u',');
        bool startOk = false, endOk = false;
        const double start = pieces.value(0).toDouble(&startOk);
        const double end = pieces.value(1).toDouble(&endOk);
        if (pieces.size() < 3 || !startOk || !endOk)
            return std::nullopt;
        // Rejoining keeps commas and the leading space: "1,2, a,b" gives the word " a,b".
        out.append({start, end, pieces.mid(2).join(u',')});
    }
    return out;
}
