// Platforms without media controls yet: the player is simply not published.
#include "media_controls.h"

std::unique_ptr<MediaControls> MediaControls::create(MediaPlayer *)
{
    return nullptr;
}
