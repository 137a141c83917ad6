#pragma once

// Gives the memory the process has freed back to the system once it has gone quiet.
//
// glibc keeps freed blocks in its heaps: scrolling through a library's covers or closing a
// book leaves holes there that the process would hold for the rest of its run. Capping its
// mmap threshold instead would send every large allocation (the renderer's buffers, the QML
// engine's) through fresh mappings and page faults, which made start-up a fifth slower.
namespace FreedMemory {

// Asks for the freed memory to be returned half a second after the last such call; from
// any thread (the wait is kept on the application's thread, the return runs on a pool
// thread: it walks every heap, which the UI thread need not wait for).
void returnSoon();

// Returns it now: on glibc, every arena's free pages.
void returnNow();

} // namespace FreedMemory
