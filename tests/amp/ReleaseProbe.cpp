// A minimal host for memcheck: loads the module, opens three instances through VSTPluginMain,
// runs blocks with changing settings and rates through each, closes them with effClose and unloads
// the module. With --leave-one-open the last instance is dropped without effClose, which memcheck
// must report as lost. Exit status 0 unless the module cannot be used.

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "vst/AEffect.h"
#include "vst/Opcodes.h"

namespace {

VstIntPtr VSTCALLBACK hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

void run(AEffect* effect, float rate)
{
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, rate);
    effect->dispatcher(effect, effSetBlockSize, 0, 256, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    std::vector<float> in(256), outLeft(256), outRight(256), other(256, 0.0f);
    float* inputs[2] = {in.data(), other.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    for (int block = 0; block < 40; ++block) {
        for (int i = 0; i < 256; ++i)
            in[i] = static_cast<float>(0.5 * std::sin(0.05 * (block * 256 + i)));
        effect->setParameter(effect, block % 6, static_cast<float>((block % 5) * 0.25));
        if (block == 20)
            effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 96000.0f);
        effect->processReplacing(effect, inputs, outputs, 256);
    }
    char text[64];
    effect->dispatcher(effect, effGetParamDisplay, 0, 0, text, 0.0f);
    effect->dispatcher(effect, effGetEffectName, 0, 0, text, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool leaveOneOpen = argc > 1 && std::strcmp(argv[1], "--leave-one-open") == 0;
    void* module = dlopen(DROVASK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", DROVASK_MODULE_PATH, dlerror());
        return 2;
    }
    using Entry = AEffect* (*)(audioMasterCallback);
    const auto entry = reinterpret_cast<Entry>(dlsym(module, "VSTPluginMain"));
    if (entry == nullptr)
        return 2;
    AEffect* effects[3];
    for (AEffect*& effect : effects) {
        effect = entry(&hostCallback);
        if (effect == nullptr)
            return 2;
    }
    const float rates[3] = {44100.0f, 48000.0f, 192000.0f};
    for (int i = 0; i < 3; ++i)
        run(effects[i], rates[i]);
    for (int i = 0; i < (leaveOneOpen ? 2 : 3); ++i)
        effects[i]->dispatcher(effects[i], effClose, 0, 0, nullptr, 0.0f);
    effects[2] = nullptr;
    dlclose(module);
    return 0;
}
