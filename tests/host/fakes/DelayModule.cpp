// SPDX-License-Identifier: GPL-3.0-or-later
// A plug-in that delays its first input by kDelayFrames frames and reports no delay, as many
// plug-ins do: the tool must measure it. Its one parameter, LEVEL (default 1), scales the output;
// at 0 the response is silent. Each instance has its own state.

#include <array>
#include <cstring>

#include "vst/AEffect.h"
#include "vst/Opcodes.h"

namespace {

constexpr int kDelayFrames = 37;

struct DelayInstance {
    AEffect record{};
    float level = 1.0f;
    std::array<float, kDelayFrames> ring{};
    int position = 0;
};

DelayInstance* instanceOf(AEffect* effect) { return static_cast<DelayInstance*>(effect->object); }

VstIntPtr dispatcher(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr, void* ptr, float)
{
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effClose:
        delete instanceOf(effect);
        return 0;
    case effGetEffectName:
        std::strcpy(text, "Delay");
        return 1;
    case effGetParamName:
        if (index == 0)
            std::strcpy(text, "LEVEL");
        return 0;
    default:
        return 0;
    }
}

void setParameter(AEffect* effect, VstInt32 index, float value)
{
    if (index == 0)
        instanceOf(effect)->level = value;
}

float getParameter(AEffect* effect, VstInt32 index) { return index == 0 ? instanceOf(effect)->level : 0.0f; }

void processReplacing(AEffect* effect, float** inputs, float** outputs, VstInt32 frames)
{
    DelayInstance& instance = *instanceOf(effect);
    for (VstInt32 i = 0; i < frames; ++i) {
        float delayed = instance.ring[static_cast<std::size_t>(instance.position)];
        instance.ring[static_cast<std::size_t>(instance.position)] = inputs[0][i];
        instance.position = (instance.position + 1) % kDelayFrames;
        outputs[0][i] = delayed * instance.level;
        outputs[1][i] = delayed * instance.level;
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback)
{
    auto* instance = new DelayInstance;
    AEffect& record = instance->record;
    record.magic = kEffectMagic;
    record.dispatcher = dispatcher;
    record.setParameter = setParameter;
    record.getParameter = getParameter;
    record.processReplacing = processReplacing;
    record.numPrograms = 1;
    record.numParams = 1;
    record.numInputs = 2;
    record.numOutputs = 2;
    record.flags = effFlagsCanReplacing;
    record.uniqueID = fourCharCode('D', 'l', 'y', '1');
    record.object = instance;
    return &record;
}
