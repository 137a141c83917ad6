/*
 * Sets and clears a lasting display and system request of the calling thread.
 */
#include "keep_awake.h"

#include <windows.h>

void KeepAwake::inhibit()
{
    SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
}

void KeepAwake::release()
{
    SetThreadExecutionState(ES_CONTINUOUS);
}
