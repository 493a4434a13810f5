#pragma once
// One instance of the built module driven as a host drives it (dlopen, VSTPluginMain, the AEffect
// record), every block through buffers that end at an inaccessible page (GuardedBuffer). Each
// block is checked: every output frame written and finite, the two outputs equal bit for bit, the
// input left as it was, nothing written before a buffer; the second input channel points at no
// accessible byte, since it is never read.

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/GuardedBuffer.h"
#include "vst/Opcodes.h"

namespace drovask_test {

inline VstIntPtr VSTCALLBACK guardedHostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

// The module, loaded once for the whole test program.
inline AEffect* createInstance()
{
    using Entry = AEffect* (*)(audioMasterCallback);
    static void* const handle = dlopen(DROVASK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    const auto entry = reinterpret_cast<Entry>(dlsym(handle, "VSTPluginMain"));
    return entry != nullptr ? entry(guardedHostCallback) : nullptr;
}

// Deterministic noise in [-amplitude, amplitude): a 32-bit linear congruential generator.
inline std::vector<float> seededNoise(std::size_t frames, float amplitude, std::uint32_t seed)
{
    std::vector<float> samples(frames);
    std::uint32_t state = seed;
    for (float& sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = amplitude * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
    }
    return samples;
}

class GuardedHost {
public:
    static constexpr std::uint32_t kUnwritten = 0x7fa5a5a5u;  // a signalling NaN no rounding gives

    // Created through the entry; opened (effOpen, rate, block size, resume) unless open is false.
    explicit GuardedHost(bool open = true, float rate = 44100.0f, VstInt32 blockSize = 512)
        : effect_(createInstance())
    {
        if (effect_ == nullptr) {
            ADD_FAILURE() << "no instance from " << DROVASK_MODULE_PATH << ": " << dlerror();
            return;
        }
        if (open)
            start(rate, blockSize);
    }

    ~GuardedHost() { close(); }

    GuardedHost(const GuardedHost&) = delete;
    GuardedHost& operator=(const GuardedHost&) = delete;

    bool ok() const { return effect_ != nullptr; }
    AEffect* effect() const { return effect_; }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f)
    {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }

    void start(float rate, VstInt32 blockSize)
    {
        dispatch(effOpen);
        setSampleRate(rate);
        dispatch(effSetBlockSize, 0, blockSize);
        resume();
    }
    void setSampleRate(float rate) { dispatch(effSetSampleRate, 0, 0, nullptr, rate); }
    void suspend() { dispatch(effMainsChanged, 0, 0); }
    void resume() { dispatch(effMainsChanged, 0, 1); }
    void setParameter(VstInt32 index, float value) { effect_->setParameter(effect_, index, value); }
    void setAllParameters(float value)
    {
        for (VstInt32 i = 0; i < 6; ++i)
            setParameter(i, value);
    }

    void close()
    {
        if (effect_ != nullptr)
            dispatch(effClose);
        effect_ = nullptr;
    }

    // One processReplacing call of frames samples (any count: none is read or written for a count
    // of 0 or less), checked as the header says; appends the first output to out when given.
    // Returns false after the first failed check.
    bool block(const float* samples, VstInt32 frames, std::vector<float>* out = nullptr)
    {
        const std::size_t count = frames > 0 ? static_cast<std::size_t>(frames) : 0;
        fit(count);
        float* in = input_->placeFloats(count, 0);
        if (count != 0)
            std::memcpy(in, samples, count * sizeof(float));
        float* out0 = output0_->placeFloats(count, kUnwritten);
        float* out1 = output1_->placeFloats(count, kUnwritten);
        float* inputs[2] = {in, reinterpret_cast<float*>(nothing_.place(0, 0))};
        float* outputs[2] = {out0, out1};
        effect_->processReplacing(effect_, inputs, outputs, frames);

        bool good = true;
        auto fail = [&](const std::string& what) {
            ADD_FAILURE() << "processReplacing(" << frames << "): " << what;
            good = false;
        };
        if (!input_->headUntouched() || !output0_->headUntouched() || !output1_->headUntouched())
            fail("wrote before a buffer");
        if (count != 0 && std::memcmp(in, samples, count * sizeof(float)) != 0)
            fail("wrote into its input");
        for (std::size_t i = 0; i < count && good; ++i) {
            std::uint32_t first, second;
            std::memcpy(&first, &out0[i], sizeof first);
            std::memcpy(&second, &out1[i], sizeof second);
            if (first == kUnwritten || second == kUnwritten)
                fail("left frame " + std::to_string(i) + " unwritten");
            else if (!std::isfinite(out0[i]))
                fail("wrote " + std::to_string(out0[i]) + " at frame " + std::to_string(i));
            else if (first != second)
                fail("the outputs differ at frame " + std::to_string(i));
        }
        if (out != nullptr)
            out->insert(out->end(), out0, out0 + count);
        return good;
    }

    // The signal in blocks of blockSize frames; returns the first output.
    std::vector<float> render(const std::vector<float>& signal, std::size_t blockSize = 512)
    {
        std::vector<float> out;
        out.reserve(signal.size());
        for (std::size_t start = 0; start < signal.size(); start += blockSize) {
            const std::size_t n = std::min(blockSize, signal.size() - start);
            if (!block(signal.data() + start, static_cast<VstInt32>(n), &out))
                break;
        }
        return out;
    }

private:
    // Buffers of a capacity close to the block, so that checking the bytes before one stays cheap.
    void fit(std::size_t count)
    {
        const std::size_t bytes = count * sizeof(float);
        if (input_ && bytes <= input_->capacity() && input_->capacity() <= 4 * bytes + 4096)
            return;
        input_ = std::make_unique<GuardedBuffer>(bytes);
        output0_ = std::make_unique<GuardedBuffer>(bytes);
        output1_ = std::make_unique<GuardedBuffer>(bytes);
    }

    AEffect* effect_ = nullptr;
    std::unique_ptr<GuardedBuffer> input_, output0_, output1_;
    GuardedBuffer nothing_{1};
};

}  // namespace drovask_test
