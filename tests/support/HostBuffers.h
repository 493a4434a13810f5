// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The buffers of processReplacing calls laid out as a host lays them out: two input channels and two
// outputs of `capacity` frames. The second input carries noise of its own, which the plug-in must
// ignore. In the in-place layouts an output channel is the first input channel itself, as some hosts
// pass it. load() marks every output sample and the sample just past the block as unwritten;
// check() then finds a call that wrote past its block or gave its two outputs different samples.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "vst/AEffect.h"

namespace drovask_test {

enum class BufferLayout { kSeparate, kFirstOutputIsInput, kSecondOutputIsInput };

inline const char* layoutName(BufferLayout layout)
{
    switch (layout) {
    case BufferLayout::kSeparate:
        return "separate buffers";
    case BufferLayout::kFirstOutputIsInput:
        return "first output is the input";
    case BufferLayout::kSecondOutputIsInput:
        return "second output is the input";
    }
    return "?";
}

class HostBuffers {
public:
    static constexpr float kUnwritten = -12345.0f;

    explicit HostBuffers(std::size_t capacity, BufferLayout layout = BufferLayout::kSeparate)
        : layout_(layout), in0_(capacity + 1, kUnwritten), in1_(capacity + 1), out0_(capacity + 1, kUnwritten),
          out1_(capacity + 1, kUnwritten)
    {
        std::uint32_t state = 777u;
        for (float& v : in1_) {
            state = state * 1664525u + 1013904223u;
            v = 0.9f * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
        }
        inputs_[0] = in0_.data();
        inputs_[1] = in1_.data();
        outputs_[0] = layout == BufferLayout::kFirstOutputIsInput ? in0_.data() : out0_.data();
        outputs_[1] = layout == BufferLayout::kSecondOutputIsInput ? in0_.data() : out1_.data();
    }

    std::size_t capacity() const { return in0_.size() - 1; }
    BufferLayout layout() const { return layout_; }

    // Puts frames samples of input into the first channel and marks the outputs unwritten.
    void load(const float* input, std::size_t frames)
    {
        if (frames > capacity())
            throw std::length_error("block of " + std::to_string(frames) + " frames in buffers of " +
                                    std::to_string(capacity()));
        out0_.assign(out0_.size(), kUnwritten);
        out1_.assign(out1_.size(), kUnwritten);
        in0_.assign(in0_.size(), kUnwritten);
        if (frames > 0)
            std::memcpy(in0_.data(), input, frames * sizeof(float));
    }

    float** inputs() { return inputs_; }
    float** outputs() { return outputs_; }
    const float* output(int channel) const { return outputs_[channel]; }

    // Throws std::runtime_error unless a call over `frames` frames (none when not positive) wrote
    // the same samples to both outputs and nothing past them.
    void check(VstInt32 frames) const
    {
        const std::size_t n = frames > 0 ? static_cast<std::size_t>(frames) : 0;
        for (int channel = 0; channel < 2; ++channel) {
            for (std::size_t i = n; i <= capacity(); ++i)
                if (!unwritten(outputs_[channel][i]))
                    throw std::runtime_error("a block of " + std::to_string(frames) + " frames wrote output " +
                                             std::to_string(channel) + " at frame " + std::to_string(i));
        }
        if (n > 0 && std::memcmp(outputs_[0], outputs_[1], n * sizeof(float)) != 0)
            throw std::runtime_error("the two outputs differ in a block of " + std::to_string(frames) + " frames");
    }

private:
    static bool unwritten(float v) { return std::memcmp(&v, &kUnwritten, sizeof v) == 0; }

    BufferLayout layout_;
    std::vector<float> in0_, in1_, out0_, out1_;
    float* inputs_[2];
    float* outputs_[2];
};

}  // namespace drovask_test
