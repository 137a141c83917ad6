#pragma once

#include <signing/sigv4.h>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

// A transcript key of the bucket as the app sees it: a signed GET or HEAD, with the status,
// the S3 error code and message of a 404, and the x-amz-meta-* headers.
struct TranscriptObject
{
    int status = 0;
    QByteArray body;
    QString errorCode;
    QString errorMessage;
    QMap<QString, QString> meta; // "korvel-transcript-state" -> "pending", ...

    QString state() const { return meta.value(QStringLiteral("korvel-transcript-state")); }
    QString source() const { return meta.value(QStringLiteral("korvel-transcript-source")); }

    static TranscriptObject fetch(const QUrl &bucket, const AwsCredentials &credentials, const QString &key,
                                  const QByteArray &method = QByteArrayLiteral("GET"));
};

// One line of a transcript file read as the app reads it.
struct TranscriptLine
{
    double start = 0;
    double end = 0;
    QString word;
};
// nullopt when a line does not follow the format (two decimal numbers, then the word).
std::optional<QList<TranscriptLine>> parseTranscript(const QByteArray &file);
