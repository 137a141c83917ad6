#pragma once

#include "range_fetcher.h"

#include <QString>
#include <QUrl>
#include <memory>

// What the player plays: a local file, or an object whose bytes a RangeFetcher reads.
struct MediaSource
{
    QString filePath;
    std::shared_ptr<RangeFetcher> stream;
    QString name; // for log lines: a file path or an object key, never a signed URL

    static MediaSource file(QString path) { return MediaSource{path, nullptr, path}; }
    static MediaSource streamed(std::shared_ptr<RangeFetcher> fetcher, QString name)
    {
        return MediaSource{QString(), std::move(fetcher), std::move(name)};
    }
    bool isEmpty() const { return filePath.isEmpty() && !stream; }
};

// How the item is presented to the desktop's media controls.
struct MediaDescription
{
    QString id;
    QString title;
    QString artist;
    QUrl artUri; // a local file, or empty
    bool playable = true;
};
