// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A VST 2.4 module loaded as a host loads it: dlopen, then its exported entry looked up by name.
// built() is the module this build made, loaded once for the whole test program.

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "vst/AEffect.h"

namespace drovask_test {

using VstEntry = AEffect* (*)(audioMasterCallback);

class LoadedModule {
public:
    // Throws std::runtime_error with dlopen's reason when the module cannot be loaded.
    explicit LoadedModule(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle_ == nullptr) {
            const char* reason = dlerror();
            throw std::runtime_error(std::string("cannot load ") + path + ": " + (reason ? reason : "unknown error"));
        }
    }
    ~LoadedModule() { dlclose(handle_); }

    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

#ifdef DROVASK_MODULE_PATH
    static LoadedModule& built()
    {
        static LoadedModule module(DROVASK_MODULE_PATH);
        return module;
    }
#endif

    // The exported function of that name, or nullptr.
    VstEntry entry(const char* name = "VSTPluginMain") const
    {
        return reinterpret_cast<VstEntry>(dlsym(handle_, name));
    }

private:
    void* handle_;
};

}  // namespace drovask_test
