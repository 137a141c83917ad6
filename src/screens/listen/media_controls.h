#pragma once

#include <memory>

class MediaPlayer;

// The desktop's own media controls for a player: what it plays (title, author, cover,
// length, position, state) shown by the system, and the system's play, pause and seek
// requests passed to it. One seam per platform: MPRIS on Linux (when a session bus
// exists), nothing elsewhere yet; Windows' system media transport controls go in a
// media_controls_windows.cpp implementing create() there.
class MediaControls
{
public:
    virtual ~MediaControls() = default;

    // The controls of the running platform for this player, or nullptr when it has none.
    // They follow the player until they are destroyed (before the player).
    static std::unique_ptr<MediaControls> create(MediaPlayer *player);
};
