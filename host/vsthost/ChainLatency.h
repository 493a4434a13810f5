// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The delay from a plug-in's input to its output, in host frames, as JACK should hear of it. Our
// plug-in (known by its unique ID) delays by the chain's delay (product/ChainDelay.h); its VST
// record reports an initialDelay of 0, which sessions rely on. Any other plug-in is taken at its
// initialDelay.

#include "product/ChainDelay.h"
#include "product/Identity.h"
#include "vst/AEffect.h"

// True for the Drovask_fixed module, whose delay is the product's chain delay.
inline bool isChainModule(const AEffect* effect) { return effect->uniqueID == kUniqueId; }

inline VstInt32 chainLatencyFrames(const AEffect* effect, double sampleRate)
{
    if (isChainModule(effect))
        return static_cast<VstInt32>(chainDelayFrames(sampleRate));
    return effect->initialDelay > 0 ? effect->initialDelay : 0;
}
