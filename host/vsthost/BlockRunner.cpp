// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/vsthost/BlockRunner.h"

#include <algorithm>

// Cuts a signal into blocks and passes each through the effect's processReplacing by way of
// buffers allocated once, here. At least two inputs and two outputs are allocated, so indexes 0
// and 1 exist whatever the effect declares. The pointer tables hold the buffers' addresses, so the
// buffers must keep their size and place after construction.
BlockRunner::BlockRunner(AEffect* effect, VstInt32 blockSize)
    : effect_(effect), blockSize_(static_cast<std::size_t>(blockSize))
{
    std::size_t inputs = static_cast<std::size_t>(std::max<VstInt32>(effect->numInputs, 2));
    std::size_t outputs = static_cast<std::size_t>(std::max<VstInt32>(effect->numOutputs, 2));
    inputs_.assign(inputs, std::vector<float>(blockSize_, 0.0f));
    outputs_.assign(outputs, std::vector<float>(blockSize_, 0.0f));
    for (std::vector<float>& buffer : inputs_)
        inputPointers_.push_back(buffer.data());
    for (std::vector<float>& buffer : outputs_)
        outputPointers_.push_back(buffer.data());
}

void BlockRunner::process(const float* input, float* left, float* right, std::size_t frames)
{
    const float* secondOutput = effect_->numOutputs >= 2 ? outputs_[1].data() : outputs_[0].data();
    for (std::size_t done = 0; done < frames;) {
        // With a blockSize_ of 512 and 1200 frames the counts are 512, 512 and 176.
        std::size_t count = std::min(blockSize_, frames - done);
        for (std::size_t channel = 0; channel < inputs_.size(); ++channel) {
            float* buffer = inputs_[channel].data();
            if (channel < 2 && input != nullptr)
                std::copy(input + done, input + done + count, buffer);
            else
                std::fill(buffer, buffer + count, 0.0f);
        }
        // Cleared first, so that an output the effect leaves unwritten reads as silence and not as
        // the block before.
        for (std::vector<float>& buffer : outputs_)
            std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count), 0.0f);
        effect_->processReplacing(effect_, inputPointers_.data(), outputPointers_.data(), static_cast<VstInt32>(count));
        std::copy(outputs_[0].data(), outputs_[0].data() + count, left + done);
        if (right != nullptr)
            std::copy(secondOutput, secondOutput + count, right + done);
        done += count;
    }
}
