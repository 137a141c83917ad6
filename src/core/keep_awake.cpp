/*
 * Turns holder lifetimes into platform calls at the count's edges: 0 to 1 inhibits, 1 to 0
 * releases.
 */
#include "keep_awake.h"

#include <QtGlobal>

namespace {
// Not locked: holders must live on one thread.
int g_holders = 0;
}

KeepAwake::KeepAwake()
{
    if (g_holders++ == 0)
        inhibit();
}

KeepAwake::~KeepAwake()
{
    if (--g_holders == 0)
        release();
}

int KeepAwake::holders()
{
    return g_holders;
}

#if !defined(Q_OS_WIN) && !defined(Q_OS_LINUX)
void KeepAwake::inhibit() {}
void KeepAwake::release() {}
#endif
