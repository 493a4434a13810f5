// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tool loads, opens, sets up and closes plug-in instances one at a time, as a host does on its
// main thread, even when render jobs run in parallel: a plug-in's entry and lifecycle calls need
// not be thread-safe. Processing runs in parallel, each job on its own instance.

#include <mutex>

#include "host/vsthost/ModuleLoader.h"

std::mutex& pluginLock();

// Closes the loader under the lock when it goes out of scope (close may run twice).
class LockedClose {
public:
    explicit LockedClose(ModuleLoader& loader) : loader_(loader) {}
    ~LockedClose() { close(); }
    LockedClose(const LockedClose&) = delete;
    LockedClose& operator=(const LockedClose&) = delete;

    void close()
    {
        std::lock_guard<std::mutex> lock(pluginLock());
        loader_.close();
    }

private:
    ModuleLoader& loader_;
};
