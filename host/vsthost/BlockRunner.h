// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drives an effect's processReplacing over a mono signal in blocks of at most blockSize frames.
// The signal feeds inputs 1 and 2, each from its own buffer (a plug-in may read either, and some
// write into their inputs); further inputs get zeros. Outputs 1 and 2 come back as left and
// right; a plug-in with one output gives it on both.

#include <cstddef>
#include <vector>

#include "vst/AEffect.h"

class BlockRunner {
public:
    BlockRunner(AEffect* effect, VstInt32 blockSize);

    // input null feeds zeros; right null drops the second output.
    void process(const float* input, float* left, float* right, std::size_t frames);

private:
    AEffect* effect_;
    std::size_t blockSize_;
    std::vector<std::vector<float>> inputs_;
    std::vector<std::vector<float>> outputs_;
    std::vector<float*> inputPointers_;
    std::vector<float*> outputPointers_;
};
