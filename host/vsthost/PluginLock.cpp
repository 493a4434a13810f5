#include "host/vsthost/PluginLock.h"

std::mutex& pluginLock()
{
    static std::mutex lock;
    return lock;
}
