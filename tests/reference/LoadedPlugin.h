#pragma once
// One instance of the built module, driven only through its AEffect record, as a host drives it:
// dlopen, VSTPluginMain with a callback that answers the version query, effOpen, the rate through
// effSetSampleRate, parameters through setParameter, audio through processReplacing, effClose.

#include "vst/AEffect.h"
#include "vst/Opcodes.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace reference {

class LoadedPlugin {
public:
    LoadedPlugin()
    {
        using Entry = AEffect* (*)(audioMasterCallback);
        auto entry = reinterpret_cast<Entry>(dlsym(module(), "VSTPluginMain"));
        if (!entry)
            throw std::runtime_error("VSTPluginMain not exported");
        effect = entry(&hostCallback);
        if (!effect || effect->magic != kEffectMagic || !effect->processReplacing)
            throw std::runtime_error("VSTPluginMain gave no usable effect");
        dispatch(effOpen, 0, 0, nullptr, 0.0f);
        setSampleRate(44100.0f);
        dispatch(effSetBlockSize, 0, 4096, nullptr, 0.0f);
        dispatch(effMainsChanged, 0, 1, nullptr, 0.0f);
    }

    ~LoadedPlugin()
    {
        dispatch(effMainsChanged, 0, 0, nullptr, 0.0f);
        dispatch(effClose, 0, 0, nullptr, 0.0f);
    }

    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    void setSampleRate(float rate) { dispatch(effSetSampleRate, 0, 0, nullptr, rate); }
    void setParameter(int index, float value) { effect->setParameter(effect, index, value); }

    // One processReplacing call. The second input channel carries a different signal, which
    // must have no effect; the second output must equal the first, which the caller checks.
    void process(const float* input, float* left, float* right, int frames)
    {
        secondInput.assign(frames > 0 ? frames : 0, 0.25f);
        float* inputs[2] = {const_cast<float*>(input), secondInput.data()};
        float* outputs[2] = {left, right};
        effect->processReplacing(effect, inputs, outputs, frames);
    }

private:
    static void* module()
    {
        static void* handle = dlopen(DROVASK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
        return handle;
    }

    static VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
    {
        return opcode == audioMasterVersion ? 2400 : 0;
    }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    AEffect* effect = nullptr;
    std::vector<float> secondInput;
};

}  // namespace reference
