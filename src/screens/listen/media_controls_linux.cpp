// Linux: the player is published over MPRIS on the session bus, when there is one.
#include "media_controls.h"

#include "mpris_controls.h"

std::unique_ptr<MediaControls> MediaControls::create(MediaPlayer *player)
{
    return MprisControls::create(player);
}
