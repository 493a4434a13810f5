#pragma once
// The delay from a plug-in's input to its output, in host frames, as JACK should hear of it. The
// Drovask_fixed chain (unique ID 'Dv4k') delays by 378 ticks of its effective rate: 189 host frames
// below 65000 Hz, where it runs at twice the host rate, and 378 at or above. Its VST record reports
// an initialDelay of 0, which sessions rely on; any other plug-in is taken at its initialDelay.

#include "vst/AEffect.h"

constexpr VstInt32 kChainUniqueId = ('D' << 24) | ('v' << 16) | ('4' << 8) | 'k';

inline VstInt32 chainLatencyFrames(const AEffect* effect, double sampleRate)
{
    if (effect->uniqueID == kChainUniqueId)
        return sampleRate < 65000.0 ? 189 : 378;
    return effect->initialDelay > 0 ? effect->initialDelay : 0;
}
