#pragma once

#include <QLoggingCategory>

// The player's log sink. Signed headers and URLs with signatures never go into a message.
Q_DECLARE_LOGGING_CATEGORY(lcPlayer)
