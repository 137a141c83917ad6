#pragma once

#include "service/audio/media_player.h"
#include "service/transcript_status.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AudioSourceResolver;
class BookProvider;
class Clock;
class HighlightProvider;
class MediaControls;
class SettingsProvider;

// What the player screen and its transcript take from the rest of the app. Screens made
// by QML take current(): the process's services, unless a test installed others.
struct ListenServices
{
    // The local file of a bucket object (cover, transcript), through the content cache.
    std::function<QCoro::Task<QString>(QString key)> getFile;
    // What the bucket says of a transcript key before its file is read (being made, failed,
    // machine-made); without it the file is read at once.
    std::function<QCoro::Task<TranscriptStatus>(QString key)> transcriptStatus;
    // A transcript being made is asked for again after the first wait, each wait twice the
    // last, up to the longest.
    int transcriptRecheckMs = 5000;
    int transcriptRecheckMaxMs = 60000;
    std::shared_ptr<AudioSourceResolver> audio;
    QPointer<BookProvider> books;
    QPointer<HighlightProvider> highlights;
    QPointer<SettingsProvider> settings;
    std::shared_ptr<Clock> clock;
    MediaPlayer::Options player;
    std::function<std::unique_ptr<MediaControls>(MediaPlayer *)> mediaControls;
    bool sendScreenView = true;

    static ListenServices production();
    static ListenServices current();
    // Tests: what current() gives from now on; nothing restores production().
    static void install(std::optional<ListenServices> services);
};
