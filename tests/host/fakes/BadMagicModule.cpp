// SPDX-License-Identifier: GPL-3.0-or-later
// A plug-in whose entry returns a record without the VST magic number. Its dispatcher must never
// be called: it aborts.

#include <cstdlib>

#include "vst/AEffect.h"

namespace {

VstIntPtr abortingDispatcher(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { std::abort(); }

AEffect record;

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback)
{
    record.magic = fourCharCode('N', 'o', 'p', 'e');
    record.dispatcher = abortingDispatcher;
    return &record;
}
