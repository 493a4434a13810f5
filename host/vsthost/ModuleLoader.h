// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Loads a VST 2.4 module the way a host does and opens one instance of it: dlopen/dlsym on Linux,
// LoadLibrary/GetProcAddress on Windows.

#include <string>

#include "vst/AEffect.h"

class ModuleLoader {
public:
    ModuleLoader() = default;
    ~ModuleLoader();

    ModuleLoader(const ModuleLoader&) = delete;
    ModuleLoader& operator=(const ModuleLoader&) = delete;

    // Loads the module, finds VSTPluginMain (or else main), calls it with the host callback and
    // checks the record: not null, kEffectMagic, a dispatcher. On failure unloads the module,
    // returns false and sets error().
    bool load(const std::string& path, audioMasterCallback callback);

    // effOpen, effSetSampleRate, effSetBlockSize, effMainsChanged 1.
    void open(float sampleRate, VstInt32 blockSize);

    // effMainsChanged 0 (when opened) and effClose, then unloads the module. Safe to call twice.
    void close();

    AEffect* effect() const { return effect_; }
    const std::string& error() const { return error_; }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) const;

private:
    void unload();

    void* handle_ = nullptr;
    AEffect* effect_ = nullptr;
    bool opened_ = false;
    std::string error_;
};
