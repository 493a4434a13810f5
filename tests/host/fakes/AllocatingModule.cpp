// SPDX-License-Identifier: GPL-3.0-or-later
// A plug-in whose processReplacing allocates (and frees) a buffer on every call, against which the
// allocation probe of the live tests proves that it sees allocations in the process callback.

#include <cstring>
#include <vector>

#include "vst/AEffect.h"
#include "vst/Opcodes.h"

namespace {

AEffect record;

VstIntPtr dispatcher(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    if (opcode == effGetEffectName) {
        std::strcpy(static_cast<char*>(ptr), "Allocating");
        return 1;
    }
    return 0;
}

void processReplacing(AEffect*, float** inputs, float** outputs, VstInt32 frames)
{
    std::vector<float> scratch(inputs[0], inputs[0] + frames);
    for (int channel = 0; channel < 2; ++channel)
        std::memcpy(outputs[channel], scratch.data(), sizeof(float) * static_cast<std::size_t>(frames));
}

void setParameter(AEffect*, VstInt32, float) {}
float getParameter(AEffect*, VstInt32) { return 0.0f; }

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback)
{
    record.magic = kEffectMagic;
    record.dispatcher = dispatcher;
    record.setParameter = setParameter;
    record.getParameter = getParameter;
    record.processReplacing = processReplacing;
    record.numInputs = 2;
    record.numOutputs = 2;
    record.flags = effFlagsCanReplacing;
    record.uniqueID = ('A' << 24) | ('l' << 16) | ('o' << 8) | 'c';
    return &record;
}
