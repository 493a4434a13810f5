// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One ModuleInstance whose every block goes through buffers that end at an inaccessible page
// (GuardedBuffer), for the tests that attack the module from outside. Each block is checked: every
// output frame written and finite, the two outputs equal bit for bit, the input left as it was,
// nothing written before a buffer; the second input channel points at no accessible byte, since it
// is never read. A failed check is a test failure (ADD_FAILURE).

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/GuardedBuffer.h"
#include "support/ModuleInstance.h"

namespace drovask_test {

class GuardedHost {
public:
    static constexpr std::uint32_t kUnwritten = 0x7fa5a5a5u;  // a signalling NaN no rounding gives

    // Created through the built module's entry; started (effOpen, rate, block size, resume) unless
    // start is false.
    explicit GuardedHost(bool start = true, float rate = 44100.0f, VstInt32 blockSize = 512)
    {
        if (start)
            instance_.start(rate, blockSize);
    }

    ModuleInstance& instance() { return instance_; }
    AEffect* effect() const { return instance_.effect(); }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f)
    {
        return instance_.dispatch(opcode, index, value, ptr, opt);
    }
    void start(float rate, VstInt32 blockSize) { instance_.start(rate, blockSize); }
    void setSampleRate(float rate) { instance_.setSampleRate(rate); }
    void suspend() { dispatch(effMainsChanged, 0, 0); }
    void resume() { dispatch(effMainsChanged, 0, 1); }
    void setParameter(VstInt32 index, float value) { instance_.setParameter(index, value); }
    void setAllParameters(float value) { instance_.setParameters({value, value, value, value, value, value}); }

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
        AEffect* effect = instance_.effect();
        effect->processReplacing(effect, inputs, outputs, frames);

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

    ModuleInstance instance_;
    std::unique_ptr<GuardedBuffer> input_, output0_, output1_;
    GuardedBuffer nothing_{1};
};

}  // namespace drovask_test
