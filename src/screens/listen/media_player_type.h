#pragma once

#include "service/audio/media_player.h"

#include <QtQml/qqml.h>

// The player as QML sees it: made by the screen's state, never by QML.
struct MediaPlayerForeign
{
    Q_GADGET
    QML_FOREIGN(MediaPlayer)
    QML_NAMED_ELEMENT(MediaPlayer)
    QML_UNCREATABLE("ListenPageState.player")
};
