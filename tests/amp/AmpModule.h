#pragma once
// The built module driven as a host drives it: dlopen, VSTPluginMain with a callback that answers
// the version query, effOpen, the rate through effSetSampleRate, parameters through the record's
// setParameter, audio through processReplacing, effClose. Also the signal helpers the chain tests
// share: test tones, the level of one DFT bin, RMS.

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "vst/AEffect.h"
#include "vst/Opcodes.h"

namespace amptest {

inline VstIntPtr VSTCALLBACK answerVersionOnly(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

// The module stays loaded for the whole test program.
inline void* moduleHandle()
{
    static void* handle = dlopen(DROVASK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

class AmpModule {
public:
    explicit AmpModule(float rate = 44100.0f)
    {
        using Entry = AEffect* (*)(audioMasterCallback);
        void* handle = moduleHandle();
        if (handle != nullptr) {
            auto entry = reinterpret_cast<Entry>(dlsym(handle, "VSTPluginMain"));
            if (entry != nullptr)
                effect = entry(&answerVersionOnly);
        }
        if (effect == nullptr) {
            ADD_FAILURE() << "no instance from " << DROVASK_MODULE_PATH;
            return;
        }
        dispatch(effOpen);
        setSampleRate(rate);
        dispatch(effSetBlockSize, 0, 4096);
        dispatch(effMainsChanged, 0, 1);
    }

    ~AmpModule()
    {
        if (effect == nullptr)
            return;
        dispatch(effMainsChanged, 0, 0);
        dispatch(effClose);
    }

    AmpModule(const AmpModule&) = delete;
    AmpModule& operator=(const AmpModule&) = delete;

    bool ok() const { return effect != nullptr; }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    void setSampleRate(float rate) { dispatch(effSetSampleRate, 0, 0, nullptr, rate); }
    void setParameter(VstInt32 index, float value) { effect->setParameter(effect, index, value); }
    void setAllParameters(float value)
    {
        for (VstInt32 i = 0; i < 6; ++i)
            setParameter(i, value);
    }

    // Runs the input through in blocks of at most blockSize frames and returns the first output.
    // Checks on every block that the second output is the same, bit for bit.
    std::vector<float> process(const std::vector<float>& input, std::size_t blockSize = 512)
    {
        std::vector<float> out(input.size());
        std::vector<float> second(input.size());
        std::vector<float> other(input.size(), 0.25f);
        for (std::size_t start = 0; start < input.size(); start += blockSize) {
            const std::size_t n = std::min(blockSize, input.size() - start);
            float* inputs[2] = {const_cast<float*>(input.data()) + start, other.data() + start};
            float* outputs[2] = {out.data() + start, second.data() + start};
            effect->processReplacing(effect, inputs, outputs, static_cast<VstInt32>(n));
        }
        EXPECT_EQ(0, std::memcmp(out.data(), second.data(), out.size() * sizeof(float)))
            << "the two outputs differ";
        return out;
    }

    // Runs the input in blocks whose sizes cycle through the given list.
    std::vector<float> processInBlocks(const std::vector<float>& input, const std::vector<std::size_t>& sizes)
    {
        std::vector<float> out;
        std::size_t start = 0;
        for (std::size_t i = 0; start < input.size(); ++i) {
            const std::size_t n = std::min(sizes[i % sizes.size()], input.size() - start);
            const std::vector<float> part(input.begin() + start, input.begin() + start + n);
            const std::vector<float> result = process(part, n);
            out.insert(out.end(), result.begin(), result.end());
            start += n;
        }
        return out;
    }

    AEffect* effect = nullptr;
};

inline std::vector<float> sine(double frequency, double rate, double amplitude, std::size_t frames,
                               std::size_t phaseOffset = 0)
{
    std::vector<float> s(frames);
    for (std::size_t i = 0; i < frames; ++i)
        s[i] = static_cast<float>(amplitude *
                                  std::sin(6.283185307179586 * frequency * double(i + phaseOffset) / rate));
    return s;
}

// A reproducible guitar-like test signal: two partials and a little noise, well inside ±1.
inline std::vector<float> testSignal(std::size_t frames, double rate = 44100.0)
{
    std::vector<float> s(frames);
    std::uint32_t noise = 12345u;
    for (std::size_t i = 0; i < frames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double n = (double(noise >> 8) / double(1u << 24) - 0.5) * 0.05;
        const double t = double(i) / rate;
        s[i] = static_cast<float>(0.3 * std::sin(6.283185307179586 * 196.0 * t) +
                                  0.15 * std::sin(6.283185307179586 * 1230.0 * t) + n);
    }
    return s;
}

// Amplitude of the component at DFT bin k of x[start, start + n).
inline double binAmplitude(const std::vector<float>& x, std::size_t start, std::size_t n, std::size_t k)
{
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double phase = 6.283185307179586 * double(k) * double(i) / double(n);
        re += x[start + i] * std::cos(phase);
        im -= x[start + i] * std::sin(phase);
    }
    return 2.0 * std::sqrt(re * re + im * im) / double(n);
}

inline double rms(const std::vector<float>& x, std::size_t start, std::size_t n)
{
    double sum = 0.0;
    for (std::size_t i = start; i < start + n; ++i)
        sum += double(x[i]) * double(x[i]);
    return std::sqrt(sum / double(n));
}

inline bool allFinite(const std::vector<float>& x)
{
    for (float v : x)
        if (!std::isfinite(v))
            return false;
    return true;
}

}  // namespace amptest
