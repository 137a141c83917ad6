#pragma once

#include "service/audio/media_player.h"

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
