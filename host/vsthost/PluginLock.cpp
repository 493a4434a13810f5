// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/vsthost/PluginLock.h"

// Hands each caller the same mutex, constructed once on first use.
std::mutex& pluginLock()
{
    static std::mutex lock;
    return lock;
}
