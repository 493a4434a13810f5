// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The amp as the benchmarks run it: an AmpPlugin with no host behind it, the settings every
// benchmark renders with, and the guitar part handed to processReplacing in host blocks.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "plugin/AmpPlugin.h"

inline VstIntPtr VSTCALLBACK silentHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }

// The settings every benchmark renders with.
inline void configure(AmpPlugin& plugin, double rate)
{
    plugin.setSampleRate(static_cast<float>(rate));
    plugin.setParameter(kParamDrive, 0.7f);
    plugin.setParameter(kParamPowerAmp, 0.6f);
}

// Renders frames host frames of the guitar part from position on (wrapping), in blocks.
inline void renderFrames(AmpPlugin& plugin, const std::vector<float>& guitar, std::size_t& position, VstInt32 block,
                         std::size_t frames, std::vector<float>& unused, std::vector<float>& out0,
                         std::vector<float>& out1)
{
    for (std::size_t done = 0; done < frames; done += static_cast<std::size_t>(block)) {
        if (position + static_cast<std::size_t>(block) > guitar.size())
            position = 0;
        float* inputs[2] = {const_cast<float*>(guitar.data() + position), unused.data()};
        float* outputs[2] = {out0.data(), out1.data()};
        plugin.processReplacing(inputs, outputs, block);
        benchmark::DoNotOptimize(out0.data());
        position += static_cast<std::size_t>(block);
    }
}
