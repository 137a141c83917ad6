#pragma once

// Keeps the screen on while at least one holder lives: reading and listening screens
// hold one for as long as they are open. Process-wide and counted, so two open screens
// release the system's inhibition only when the last one closes.
// Platform code: keep_awake_windows.cpp (SetThreadExecutionState) and
// keep_awake_linux.cpp (org.freedesktop.ScreenSaver over the session bus; nothing
// happens without one). Other platforms do nothing yet.
class KeepAwake
{
public:
    KeepAwake();
    ~KeepAwake();
    KeepAwake(const KeepAwake &) = delete;
    KeepAwake &operator=(const KeepAwake &) = delete;

    // Holders alive in this process.
    static int holders();

private:
    // Implemented once per platform.
    static void inhibit();
    static void release();
};
