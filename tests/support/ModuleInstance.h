// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One instance of a loaded module, driven only through VSTPluginMain and the AEffect record, as a
// host drives it. Every block goes through HostBuffers and is checked there: both outputs the same,
// nothing written past the block. Faults are thrown as std::runtime_error, so that the harness
// serves test programs and plain host programs alike.

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <vector>

#include "support/HostBuffers.h"
#include "support/HostCallback.h"
#include "support/LoadedModule.h"
#include "vst/AEffect.h"
#include "vst/Opcodes.h"

namespace drovask_test {

// DRIVE, BASS, MID, TREBLE, POWER AMP, MASTER.
using ParameterValues = std::array<float, 6>;

class ModuleInstance {
public:
#ifdef DROVASK_MODULE_PATH
    ModuleInstance() : ModuleInstance(LoadedModule::built()) {}
#endif

    // Creates the instance through the module's entry; opens nothing yet (see start).
    explicit ModuleInstance(const LoadedModule& module, audioMasterCallback host = HostCallback::answer)
    {
        const VstEntry entry = module.entry("VSTPluginMain");
        if (entry == nullptr)
            throw std::runtime_error("the module exports no VSTPluginMain");
        effect_ = entry(host);
        if (effect_ == nullptr || effect_->magic != kEffectMagic || effect_->processReplacing == nullptr)
            throw std::runtime_error("VSTPluginMain gave no usable effect");
    }

    ~ModuleInstance() { close(); }

    ModuleInstance(const ModuleInstance&) = delete;
    ModuleInstance& operator=(const ModuleInstance&) = delete;

    AEffect* effect() const { return effect_; }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) const
    {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }

    // A host's usual start-up: open, rate, largest block, resume.
    void start(float rate = 44100.0f, VstInt32 blockSize = 4096)
    {
        dispatch(effOpen);
        setSampleRate(rate);
        dispatch(effSetBlockSize, 0, blockSize);
        dispatch(effMainsChanged, 0, 1);
        resumed_ = true;
    }

    void setSampleRate(float rate) const { dispatch(effSetSampleRate, 0, 0, nullptr, rate); }
    void setParameter(VstInt32 index, float value) const { effect_->setParameter(effect_, index, value); }
    float getParameter(VstInt32 index) const { return effect_->getParameter(effect_, index); }
    void setParameters(const ParameterValues& values) const
    {
        for (VstInt32 i = 0; i < 6; ++i)
            setParameter(i, values[i]);
    }

    // One processReplacing call over buffers that the caller loaded, checked afterwards.
    void process(HostBuffers& buffers, VstInt32 frames) const
    {
        effect_->processReplacing(effect_, buffers.inputs(), buffers.outputs(), frames);
        buffers.check(frames);
    }

    // One block of frames samples of input; returns the first output, valid until the next call.
    const float* processBlock(const float* input, VstInt32 frames, BufferLayout layout = BufferLayout::kSeparate)
    {
        const std::size_t n = frames > 0 ? static_cast<std::size_t>(frames) : 0;
        if (!buffers_ || buffers_->capacity() < n || buffers_->layout() != layout)
            buffers_ = std::make_unique<HostBuffers>(std::max<std::size_t>(n, 4096), layout);
        buffers_->load(input, n);
        process(*buffers_, frames);
        return buffers_->output(0);
    }

    // The whole input in blocks whose sizes cycle through blockSizes; returns the first output.
    std::vector<float> render(const std::vector<float>& input, const std::vector<std::size_t>& blockSizes,
                              BufferLayout layout = BufferLayout::kSeparate)
    {
        std::vector<float> out;
        out.reserve(input.size());
        std::size_t start = 0;
        for (std::size_t i = 0; start < input.size(); ++i) {
            const std::size_t n = std::min(blockSizes[i % blockSizes.size()], input.size() - start);
            const float* block = processBlock(input.data() + start, static_cast<VstInt32>(n), layout);
            out.insert(out.end(), block, block + n);
            start += n;
        }
        return out;
    }
    std::vector<float> render(const std::vector<float>& input, std::size_t blockSize = 512,
                              BufferLayout layout = BufferLayout::kSeparate)
    {
        return render(input, std::vector<std::size_t>{blockSize}, layout);
    }

    // Suspends the instance if it was resumed and closes it; returns effClose's answer.
    VstIntPtr close()
    {
        if (effect_ == nullptr)
            return 0;
        if (resumed_)
            dispatch(effMainsChanged, 0, 0);
        const VstIntPtr result = dispatch(effClose);
        effect_ = nullptr;
        return result;
    }

    // Forgets the instance without closing it, as a host that leaks it would.
    void abandon() { effect_ = nullptr; }

private:
    AEffect* effect_ = nullptr;
    bool resumed_ = false;
    std::unique_ptr<HostBuffers> buffers_;
};

}  // namespace drovask_test
