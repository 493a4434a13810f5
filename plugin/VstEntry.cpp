// SPDX-License-Identifier: GPL-3.0-or-later
// The module's exported entry, VSTPluginMain, also exported as "main" for older hosts.

#include "plugin/AmpPlugin.h"
#include "dsp/FloatingPointState.h"
#include "vst/Opcodes.h"

#if defined(_WIN32)
#include <windows.h>

namespace {
HINSTANCE moduleHandle = nullptr;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD, LPVOID)
{
    moduleHandle = module;
    return TRUE;
}
#define VST_EXPORT
#else
#define VST_EXPORT __attribute__((visibility("default")))
#endif

extern "C" VST_EXPORT AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster)
{
    if (audioMaster == nullptr || audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    // The instance is built in the module's floating-point state; the host's callback above ran
    // in the host's.
    const FloatingPointState state;
    AudioEffect* effect = createEffectInstance(audioMaster);
    return effect != nullptr ? effect->getAeffect() : nullptr;
}

#if !defined(_WIN32)
// The same function under the name older hosts look for.
extern "C" VST_EXPORT AEffect* vstMainAlias(audioMasterCallback audioMaster) __asm__("main")
    __attribute__((alias("VSTPluginMain")));
#endif
